/*
 * Supplies what the game screens share: a scaffold with header and board, score handling, pointer
 * gestures, frame timing, the finished-game card and the leaderboard sheet. GameScores runs
 * BestScore's coroutines and calls back once a result is in. Mouse events pass through an event
 * filter into GamePointer, which turns them into a tap or a drag along one axis; show and hide
 * events start and stop FrameTicker the same way. GameText and Num keep their texts as functions,
 * called again at each measuring and painting, so they follow a language change.
 */
#include "app/apps/games/game_kit.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

#include "app/apps/app_host.h"
#include "app/apps/apps_screen.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_accounts.h"
#include "app/net/session.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "kestu.pb.h"

namespace kestu {
namespace {

bool gameKitRussian() { return appStrings().localeName() == QLatin1String("ru"); }

// Keeps the widget's own font and changes only size and weight. The widgets below measure and
// paint with fonts made here, so a hint matches what is drawn.
QFont gameKitFont(const QWidget* widget, double nominal, int weight)
{
    QFont font = widget->font();
    font.setPixelSize(textPx(nominal));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// A number of the header under its small label, aligned to the right.
class Num : public QWidget {
public:
    Num(std::function<QString()> label, bool highlight, QWidget* parent)
        : QWidget(parent)
        , _label(std::move(label))
        , _highlight(highlight)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        followSkin(this);
        onLanguageChange(this, [this] {
            updateGeometry();
            update();
        });
    }

    void setValue(qint64 value)
    {
        // An equal value stops here, so setting the score again costs no layout. A real change
        // needs updateGeometry as well as update, because one more digit widens the hint.
        if (value == _value)
            return;
        _value = value;
        updateGeometry();
        update();
    }
    qint64 value() const { return _value; }

    QSize sizeHint() const override
    {
        const QFontMetrics label(labelFont());
        const QFontMetrics value(valueFont());
        // The wider of the two decides: a label of 40 px over a number of 25 px gives a hint of
        // 42.
        const int wide = std::max(label.horizontalAdvance(_label()), value.horizontalAdvance(QString::number(_value)));
        return {wide + 2, label.height() + value.height()};
    }
    // A zero minimum width lets the layout squeeze the number in a narrow window; paintEvent then
    // elides the text.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        const QFont label = labelFont();
        const QFont value = valueFont();
        const int labelHeight = QFontMetrics(label).height();
        p.setFont(label);
        p.setPen(skin.subtext);
        p.drawText(QRect(0, 0, width(), labelHeight), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(label).elidedText(_label(), Qt::ElideRight, width()));
        p.setFont(value);
        p.setPen(_highlight ? skin.text : skin.subtext);
        p.drawText(QRect(0, labelHeight, width(), height() - labelHeight),
                   Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(value).elidedText(QString::number(_value), Qt::ElideRight, width()));
    }

private:
    QFont labelFont() const
    {
        QFont font = gameKitFont(this, 9, QFont::Normal);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        return font;
    }
    QFont valueFont() const { return gameKitFont(this, _highlight ? 17 : 14, QFont::Bold); }

    std::function<QString()> _label;
    bool _highlight;
    qint64 _value = 0;
};

// A round icon of the header in one of the skin's colours.
class GameHeaderIcon : public Pressable {
public:
    // The colour is a pointer to a member of KestuSkin, so each paint reads it from the skin then
    // in use.
    GameHeaderIcon(Icon icon, QColor KestuSkin::*colour, std::function<QString()> tip, Callback onTap, QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
        , _colour(colour)
    {
        setFixedSize(40, 40);
        setCircle(true);
        setOnTap(std::move(onTap));
        followSkin(this);
        onLanguageChange(this, [this, tip = std::move(tip)] { setToolTip(tip()); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, _icon, rect(), 24, skinOf(this).*_colour);
    }

private:
    Icon _icon;
    QColor KestuSkin::*_colour;
};

// A leaderboard row: the position, the player's name as plain text, the score.
class LeaderboardLine : public QWidget {
public:
    LeaderboardLine(LeaderboardRow row, QWidget* parent)
        : QWidget(parent)
        , _row(std::move(row))
    {
        setFixedHeight(48);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont lead = gameKitFont(this, 14, QFont::Bold);
        const QFont name = gameKitFont(this, 15, QFont::Normal);
        const QFont score = gameKitFont(this, 15, QFont::Bold);
        const QString value = QString::number(_row.score);
        const int scoreWidth = QFontMetrics(score).horizontalAdvance(value);
        p.setFont(lead);
        p.setPen(skin.subtext);
        p.drawText(QRect(0, 0, 36, height()), Qt::AlignCenter, QString::number(_row.position));
        p.setFont(score);
        p.setPen(skin.text);
        p.drawText(QRect(width() - scoreWidth - 4, 0, scoreWidth + 4, height()), Qt::AlignVCenter | Qt::AlignRight,
                   value);
        const int nameLeft = 48;
        // What is left between the position and the score, with a gap: 300 px wide and a score of
        // 40 px leave 300 - 48 - 40 - 20 = 192. The max keeps a very narrow row from asking for a
        // negative width.
        const int nameWidth = std::max(0, width() - nameLeft - scoreWidth - 20);
        p.setFont(name);
        QString shown = _row.name;
        // A name is the player's own text: one line, never markup.
        shown.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        p.drawText(QRect(nameLeft, 0, nameWidth, height()), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                   QFontMetrics(name).elidedText(shown, Qt::ElideRight, nameWidth));
    }

private:
    LeaderboardRow _row;
};

// Runs the ticker's start and stop with a widget's show and hide.
class FrameTickerWatch : public QObject {
public:
    // The widget is the parent, so Qt deletes the filter with it. The ticker is only borrowed and
    // has to stay alive as long as show and hide events can arrive.
    FrameTickerWatch(FrameTicker* ticker, QWidget* widget)
        : QObject(widget)
        , _ticker(ticker)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            _ticker->start();
        else if (event->type() == QEvent::Hide)
            _ticker->stop();
        // False passes the event on, so the widget still handles it itself.
        return false;
    }

private:
    FrameTicker* _ticker;
};

// Hands a board's left button to its pointer.
class GamePointerWatch : public QObject {
public:
    // Owned by the board like the ticker's filter, with the pointer borrowed under the same
    // condition.
    GamePointerWatch(GamePointer* pointer, QWidget* board)
        : QObject(board)
        , _pointer(pointer)
    {
        board->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Press and release both check the button, so a right click neither starts nor ends a
            // gesture.
            if (mouse->button() == Qt::LeftButton)
                _pointer->press(mouse->position());
            return false;
        }
        case QEvent::MouseMove: {
            // Moves count only between a press and its release.
            _pointer->move(static_cast<QMouseEvent*>(event)->position());
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
                _pointer->release(mouse->position());
            return false;
        }
        default:
            return false;
        }
    }

private:
    GamePointer* _pointer;
};

}  // namespace

// --- texts ---

GameText::GameText(std::function<QString()> text, double size, int weight, QColor KestuSkin::*colour,
                   Qt::Alignment align, QWidget* parent)
    : QWidget(parent)
    , _text(std::move(text))
    , _size(size)
    , _weight(weight)
    , _colour(colour)
    , _align(align)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followSkin(this);
    onLanguageChange(this, [this] {
        updateGeometry();
        update();
    });
}

// The new text may have another width, so the layout is asked again, not just the painting.
void GameText::setText(std::function<QString()> text)
{
    _text = std::move(text);
    updateGeometry();
    update();
}

QFont GameText::textFont() const { return gameKitFont(this, _size, _weight); }

QSize GameText::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
}

QSize GameText::minimumSizeHint() const { return {0, sizeHint().height()}; }

void GameText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFont font = textFont();
    p.setFont(font);
    p.setPen(skinOf(this).*_colour);
    // Vertical centring is added here, so _align needs to carry only the horizontal part.
    p.drawText(rect(), int(_align | Qt::AlignVCenter | Qt::TextSingleLine),
               QFontMetrics(font).elidedText(text(), Qt::ElideRight, width()));
}

// --- scores ---

GameScores::GameScores(QString game, QWidget* screen, std::function<void()> changed)
    : _game(std::move(game))
    , _screen(screen)
    , _changed(std::move(changed))
{
}

// The caller gets no result here: it comes through _changed when the coroutine is done, and not at
// all if the screen has gone by then.
void GameScores::read() { runLogged(reading(), _game + QStringLiteral(": reading the best")); }

void GameScores::submit(qint64 score) { runLogged(submitting(score), _game + QStringLiteral(": the final score")); }

QCoro::Task<void> GameScores::reading()
{
    // This object may be gone after the wait. The local QPointer turns null with the screen and is
    // checked before a member is touched, which relies on the GameScores living as long as its
    // screen.
    QPointer<QWidget> screen = _screen;
    // The store sits in the coroutine's frame, so it outlives the suspended read(), which still
    // uses its members.
    const BestScore store(_game);
    auto asking = store.read();
    const qint64 best = co_await asking;
    if (!screen)
        co_return;
    _best = best;
    _changed();
}

QCoro::Task<void> GameScores::submitting(qint64 score)
{
    QPointer<QWidget> screen = _screen;
    const BestScore store(_game);
    auto offering = store.submit(score);
    const bool best = co_await offering;
    if (!screen || !best)
        co_return;
    // Flag and value are both set before the callback, so it sees them together. A score that is
    // no new best changes nothing and calls nobody.
    _newBest = true;
    _best = score;
    _changed();
}

// The returned pointer has to replace the caller's, since the old card may already be waiting for
// deletion. An unchanged score and flag keep the card; if the game ended with 120 and newBest then
// turns from false to true, a new card takes its place. Null comes back while the game isn't over.
GameOverCard* keepGameOverCard(GameOverCard* card, QWidget* board, bool over, const std::function<QString()>& title,
                               qint64 score, bool newBest, const std::function<void()>& playAgain)
{
    if (over && card && card->score() == score && card->isNewBest() == newBest)
        return card;
    if (card) {
        // Perhaps inside its own button's tap: it goes after it.
        card->hide();
        card->deleteLater();
    }
    if (!over)
        return nullptr;
    card = new GameOverCard(title, score, newBest, playAgain, board);
    // A child added to a parent already on screen stays hidden until show(); raise() puts it above
    // its siblings.
    card->show();
    card->raise();
    return card;
}

// --- the pointer ---

void DragTracker::reset() { _samples.clear(); }

// Two samples are kept whatever their age, so velocity() has to check the 100 ms window again.
void DragTracker::add(std::int64_t ms, QPointF position)
{
    _samples.push_back({ms, position});
    // The last 100 ms tell the speed; older samples only weigh it down.
    while (_samples.size() > 2 && ms - _samples.front().ms > 100)
        _samples.erase(_samples.begin());
}

// Average speed in pixels per second, from the oldest sample within 100 ms of the newest up to the
// newest. From x = 0 at 0 ms to x = 20 at 50 ms it is 20 * 1000 / 50 = 400. With samples at 0 and
// 500 ms only the newest lies in the window, and the result is zero.
QPointF DragTracker::velocity() const
{
    if (_samples.size() < 2)
        return {};
    const Sample& last = _samples.back();
    const Sample* first = nullptr;
    for (const Sample& sample : _samples)
        if (last.ms - sample.ms <= 100) {
            first = &sample;
            break;
        }
    // Samples taken within the same millisecond would make the division below one by zero.
    if (!first || first == &last || last.ms <= first->ms)
        return {};
    return (last.position - first->position) * (1000.0 / double(last.ms - first->ms));
}

// Each press starts afresh: an axis left from the last gesture would skip the slop test, and old
// samples would distort the speed.
void GamePointer::press(QPointF position)
{
    _down = true;
    _start = _last = position;
    _axis = Axis::none;
    _tracker.reset();
    _tracker.add(clock().nowMs(), position);
    if (onPress)
        onPress(position);
}

// Nothing is reported until the pointer is more than kSlop from the press. Then the longer
// component fixes the axis until the next press, a tie going to horizontal, and updates carry
// movement along that axis only. If (30, 10) from the press is past kSlop, the drag is horizontal
// and its first delta is (30, 0).
void GamePointer::move(QPointF position)
{
    if (!_down)
        return;
    _tracker.add(clock().nowMs(), position);
    if (_axis == Axis::none) {
        const QPointF moved = position - _start;
        if (std::hypot(moved.x(), moved.y()) <= kSlop)
            return;
        _axis = std::abs(moved.x()) >= std::abs(moved.y()) ? Axis::horizontal : Axis::vertical;
        // Deltas count from the press, so the distance covered before the axis was known isn't
        // lost and their sum is the full travel along the axis.
        _last = _start;
        if (onDragStart)
            onDragStart({_axis, _start, _start, {}, {}});
    }
    QPointF delta = position - _last;
    if (_axis == Axis::horizontal)
        delta.setY(0);
    else
        delta.setX(0);
    _last = position;
    if (onDragUpdate)
        onDragUpdate({_axis, _start, position, delta, {}});
}

void GamePointer::release(QPointF position)
{
    if (!_down)
        return;
    // Handled as a last move while _down is still true. The distance since the previous move thus
    // reaches onDragUpdate, and a release far from the press is a drag even if no move came
    // between.
    move(position);
    _down = false;
    _tracker.add(clock().nowMs(), position);
    if (_axis == Axis::none) {
        if (onTap)
            onTap(position);
        return;
    }
    // The speed across the axis is dropped just as it is in the deltas, so a horizontal drag ends
    // with y = 0.
    QPointF velocity = _tracker.velocity();
    if (_axis == Axis::horizontal)
        velocity.setY(0);
    else
        velocity.setX(0);
    if (onDragEnd)
        onDragEnd({_axis, _start, position, {}, velocity});
}

// The board owns the filter, so no pointer to it is kept. Attaching the same board twice would
// report each event twice.
void GamePointer::attach(QWidget* board) { new GamePointerWatch(this, board); }

// --- the swipe back ---

GameGesturesMixin::~GameGesturesMixin() { appSwipeBackEnabled().setValue(true); }

void GameGesturesMixin::startGameGestures(QWidget* screen)
{
    // Only the first call has an effect; the destructor sets the swipe back to enabled whether or
    // not this ever ran.
    if (_started)
        return;
    _started = true;
    // After the frame that shows it; a screen gone by then changes nothing.
    QTimer::singleShot(0, screen, [] { appSwipeBackEnabled().setValue(false); });
}

// --- frames ---

FrameTicker::FrameTicker(std::function<void(double)> frame)
    : _frame(std::move(frame))
{
}

// A running timer keeps its time base. A fresh start forgets the last time, so a pause isn't
// handed to the game as one huge step.
void FrameTicker::start()
{
    if (_timer.isActive())
        return;
    _last.reset();
    _timer.startPeriodic(kFrameMs, [this] { tick(); });
}

void FrameTicker::stop()
{
    _timer.stop();
    _last.reset();
}

void FrameTicker::follow(QWidget* widget)
{
    new FrameTickerWatch(this, widget);
    // A widget already on screen sends no Show event now, so its ticker starts here; a hidden one
    // waits for the filter.
    if (widget->isVisible())
        start();
}

// Passes the measured time, not the nominal frame length: ticks at 1000 and 1020 ms give 0.02. The
// first tick after a start has nothing to measure from and passes 0. A delayed timer gives a
// longer step, which the frame function has to cope with.
void FrameTicker::tick()
{
    const std::int64_t now = clock().nowMs();
    const double seconds = _last ? double(now - *_last) / 1000.0 : 0.0;
    _last = now;
    _frame(seconds);
}

// --- the control row ---

GameButton::GameButton(Icon icon, Callback onTap, QWidget* parent)
    : Pressable(parent)
    , _icon(icon)
{
    setFixedHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The same radius as the path in paintEvent; the two have to change together.
    setBorderRadius(14);
    setOnTap(std::move(onTap));
    followSkin(this);
}

void GameButton::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inwards puts the 1 px outline on whole pixels; drawn right on the edge, half of
    // it would be cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.fillPath(path, skin.panel);
    p.setPen(QPen(skin.hairline, 1));
    p.drawPath(path);
    paintIcon(p, _icon, rect(), 24, skin.text);
}

// --- the card over a finished game ---

QColor gameAccentTone(const KestuSkin& skin)
{
    // Moves the accent away from the background: a lightness of 0.50 becomes 0.62 on a dark skin
    // and 0.32 on a light one.
    const double lightness = hslOf(skin.accent).lightness;
    return withLightness(skin.accent, skin.dark ? lightness + 0.12 : lightness - 0.18);
}

namespace {
constexpr int kCardWidth = 240;
constexpr int kCardShadow = kGameCardShadow;
}  // namespace

// The shadow falls outside the given rectangle, so the caller has to leave room around it. The
// painter's state is restored at the end.
void paintGameCard(QPainter& p, const QRectF& card, const KestuSkin& skin)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A soft dark shadow: a few widening, fading rings under the card.
    for (int ring = kCardShadow; ring > 0; ring -= 2) {
        // The rings sit 4 px low: one of 10 reaches 10 px to the sides, 6 above and 14 below. They
        // overlap, so the faint alpha adds up towards the card. The corner radius grows with the
        // ring to keep the curves parallel.
        QPainterPath shade;
        shade.addRoundedRect(card.adjusted(-ring, -ring + 4, ring, ring + 4), 18 + ring, 18 + ring);
        p.fillPath(shade, QColor(0, 0, 0, 6));
    }
    QPainterPath path;
    path.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    p.fillPath(path, skin.surface);
    p.setPen(QPen(skin.hairline, 1));
    p.drawPath(path);
    p.restore();
}

GameOverCard::GameOverCard(std::function<QString()> title, qint64 score, bool newBest,
                           std::function<void()> onPlayAgain, QWidget* parent)
    : QWidget(parent)
    , _score(score)
    , _newBest(newBest)
{
    // The score and the new best line are blank widgets that only reserve height in the layout.
    // paintEvent finds them by object name and draws the texts at their place, so the names in
    // both methods have to match.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kCardShadow + 20, kCardShadow + 20, kCardShadow + 20, kCardShadow + 12);
    column->setSpacing(4);
    // An empty title function falls back to the general game over text.
    auto* heading = new GameText(
        title ? std::move(title) : [] { return appStrings().gameOver(); }, 20, QFont::Bold, &KestuSkin::text,
        Qt::AlignHCenter, this);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto* number = new QWidget(this);
    number->setFixedHeight(QFontMetrics(gameKitFont(this, 34, QFont::ExtraBold)).height());
    number->setObjectName(QStringLiteral("score"));
    column->addWidget(number);
    if (newBest) {
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("newBest"));
        line->setFixedHeight(QFontMetrics(gameKitFont(this, 12, QFont::Normal)).height());
        column->addWidget(line);
    }
    column->addSpacing(6);
    auto* again = new LabelButton(QString(), 15, QFont::Bold, QSize(96, 36), 12, this);
    again->setOnTap(std::move(onPlayAgain));
    _playAgain = again;
    column->addWidget(again, 0, Qt::AlignHCenter);
    onLanguageChange(again, [again] { again->setLabel(appStrings().gamePlayAgain()); });
    onSkinChange(again, [this, again] { again->setColor(gameAccentTone(skinOf(this))); });
    followSkin(this);
    onLanguageChange(this, [this] {
        update();
        place();
    });
    if (parent)
        parent->installEventFilter(this);
    // Comes last because sizeHint() asks the finished layout for its height.
    place();
}

// The card sets its own geometry over the parent instead of being placed by a layout: in a parent
// 400 px wide, a card of 300 px starts at x = 50.
void GameOverCard::place()
{
    QWidget* over = parentWidget();
    if (!over)
        return;
    const QSize size = sizeHint();
    setGeometry((over->width() - size.width()) / 2, (over->height() - size.height()) / 2, size.width(), size.height());
}

bool GameOverCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // Resizes are only watched, not consumed, so the parent still gets them.
    return QWidget::eventFilter(watched, event);
}

bool GameOverCard::event(QEvent* event)
{
    // A new text's width, after a language switch, centres it again.
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

QSize GameOverCard::sizeHint() const
{
    // The widget is larger than the visible card by the shadow on each side. Only the width adds
    // it here, since the layout's margins already bring it into the height.
    return {kCardWidth + 2 * kCardShadow, std::max(layout()->sizeHint().height(), 0)};
}

void GameOverCard::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kCardShadow, kCardShadow, -kCardShadow, -kCardShadow);
    paintGameCard(p, card, skin);

    const QColor tone = gameAccentTone(skin);
    if (auto* number = findChild<QWidget*>(QStringLiteral("score"))) {
        p.setFont(gameKitFont(this, 34, QFont::ExtraBold));
        p.setPen(tone);
        p.drawText(QRect(int(card.left()), number->y(), int(card.width()), number->height()), Qt::AlignCenter,
                   QString::number(_score));
    }
    // Exists only when the card was made for a new best; otherwise there is nothing to draw.
    if (auto* line = findChild<QWidget*>(QStringLiteral("newBest"))) {
        p.setFont(gameKitFont(this, 12, QFont::Normal));
        p.setPen(tone);
        p.drawText(QRect(int(card.left()), line->y(), int(card.width()), line->height()), Qt::AlignCenter,
                   appStrings().gameNewBest());
    }
}

// --- the leaderboard ---

LeaderboardSheet::LeaderboardSheet(QWidget* window, QString game)
    : WindowModal(window, {.atBottom = true, .maxWidth = 640, .radius = 22, .heightShare = 0.6}, 0)
    , _game(std::move(game))
{
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(18, 12, 18, 12);
    column->setSpacing(0);
    column->addWidget(new AppSheetHandle(card()));
    column->addSpacing(12);
    // A layout of its own for the changing part, so rebuild() can empty it without touching the
    // handle above.
    _content = new QVBoxLayout;
    _content->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_content, 1);
    // Filled before open(), so the sheet has content while the query is still running.
    rebuild();
    open();
    runLogged(query(), QStringLiteral("games: the leaderboard"));
}

QCoro::Task<void> LeaderboardSheet::query()
{
    // The sheet may be closed during the wait; no member is touched afterwards unless this still
    // points to it.
    QPointer<LeaderboardSheet> self(this);
    std::optional<std::vector<AppDataEntry>> entries;
    try {
        auto asking = api::queryAppData(session().api(), leaderboardApp(_game));
        entries = co_await asking;
    } catch (const std::exception&) {
        // No value stands for a failed query, which showAnswer() tells apart from an answer
        // without entries.
        entries.reset();
    }
    if (self)
        showAnswer(std::move(entries));
}

void LeaderboardSheet::showAnswer(std::optional<std::vector<AppDataEntry>> entries)
{
    if (!entries) {
        _rows.clear();
        _shown = Shown::unavailable;
    } else {
        // The state goes by the rows, not the entries: an answer whose values all have a wrong
        // length shows as empty.
        _rows = leaderboardRows(*entries);
        _shown = _rows.empty() ? Shown::empty : Shown::list;
    }
    rebuild();
    // Sent last, so a listener finds the rows and their widgets in place.
    Q_EMIT settled();
}

// Changes only what is shown; it doesn't start a query.
void LeaderboardSheet::showLoading()
{
    _rows.clear();
    _shown = Shown::loading;
    rebuild();
}

// Builds the content anew from _shown and _rows, so both have to be set before the call.
void LeaderboardSheet::rebuild()
{
    // takeAt() hands over the item, which is deleted here, but not its widget, which is still a
    // child of the card and goes later through the event loop. A stretch item has no widget.
    while (QLayoutItem* item = _content->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    switch (_shown) {
    case Shown::loading: {
        _content->addStretch(1);
        _content->addWidget(new Spinner(28, card()), 0, Qt::AlignHCenter);
        _content->addStretch(1);
        break;
    }
    case Shown::unavailable:
    case Shown::empty: {
        const bool unavailable = _shown == Shown::unavailable;
        // Worded when painted, so a new language shows at once.
        auto text = [unavailable] {
            const bool russian = gameKitRussian();
            if (unavailable)
                return russian ? QStringLiteral("Таблица недоступна") : QStringLiteral("Leaderboard unavailable");
            return russian ? QStringLiteral("Пока нет рекордов") : QStringLiteral("No scores yet");
        };
        _content->addStretch(1);
        _content->addWidget(new GameText(text, 15, QFont::Normal, &KestuSkin::subtext, Qt::AlignHCenter, card()), 0,
                            Qt::AlignHCenter);
        _content->addStretch(1);
        break;
    }
    case Shown::list: {
        auto* scroll = new QScrollArea(card());
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto* rows = new QWidget;
        auto* list = new QVBoxLayout(rows);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        for (const LeaderboardRow& row : _rows)
            list->addWidget(new LeaderboardLine(row, rows));
        // Takes the spare height, so a few rows stay at the top instead of spreading out.
        list->addStretch(1);
        scroll->setWidget(rows);
        // Has to follow setWidget(), which switches the background filling on.
        rows->setAutoFillBackground(false);
        _content->addWidget(scroll, 1);
        break;
    }
    }
}

LeaderboardSheet* showLeaderboard(QWidget* context, const QString& game)
{
    if (!context || !context->window())
        return nullptr;
    return new LeaderboardSheet(context->window(), game);
}

// --- the screen ---

GameScaffold::GameScaffold(Setup setup, QWidget* parent)
    : QWidget(parent)
    , _game(std::move(setup.game))
    , _board(setup.board)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 10);
    column->setSpacing(8);
    _header = new QWidget(this);
    column->addWidget(_header);
    // The board must not be null. It becomes a child of the scaffold and, with the only stretch in
    // the column, takes the spare height.
    _board->setParent(this);
    column->addWidget(_board, 1);
    if (!setup.controls.empty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        for (GameButton* button : setup.controls) {
            button->setParent(this);
            row->addWidget(button, 1);
        }
        column->addLayout(row);
    }

    _exit = new AppExitArrow(_header);
    _title = new GameText(std::move(setup.title), 20, QFont::Bold, &KestuSkin::text, Qt::AlignLeading, _header);
    _subtitleText = new GameText({}, 12, QFont::Normal, &KestuSkin::subtext, Qt::AlignLeading, _header);
    _scoreNum = new Num([] { return appStrings().gameScore(); }, true, _header);
    _bestNum = new Num([] { return appStrings().gameBest(); }, false, _header);
    _leaderboard = new GameHeaderIcon(
        Icons::leaderboard, &KestuSkin::text,
        [] { return gameKitRussian() ? QStringLiteral("Таблица лидеров") : QStringLiteral("Leaderboard"); },
        [this] { showLeaderboard(this, _game); }, _header);
    _restart = new GameHeaderIcon(
        Icons::refresh, &KestuSkin::subtext, [] { return appStrings().gameRestart(); },
        [restart = std::move(setup.onRestart)] {
            if (restart)
                restart();
        },
        _header);
    // Places the header widgets, so it can run only after they have all been made.
    arrange();
}

void GameScaffold::setScore(qint64 score)
{
    _score = score;
    // The cast relies on the constructor having put a Num there.
    static_cast<Num*>(_scoreNum)->setValue(score);
}

void GameScaffold::setBest(qint64 best)
{
    _best = best;
    static_cast<Num*>(_bestNum)->setValue(best);
}

void GameScaffold::setSubtitle(std::function<QString()> subtitle)
{
    // Games set it on every frame: only a new text lays the header out again.
    const QString before = this->subtitle();
    // Replaced only after the old text was read, or the two would always match. With "Level 2"
    // given again the header stays as it is, while "Level 3" is passed on; an empty function is
    // passed on every time.
    _subtitle = subtitle;
    if (!subtitle || subtitle() != before)
        static_cast<GameText*>(_subtitleText)->setText(std::move(subtitle));
}

QString GameScaffold::subtitle() const { return _subtitle ? _subtitle() : QString(); }

// Larger text needs a wider window: the limit is 400 px at a text scale of 1 and 530 px at 1.5.
bool GameScaffold::fitsOneRow(int width) { return width >= 140 + 260 * textScale(); }

void GameScaffold::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (fitsOneRow(width()) != _oneRow)
        arrange();
}

void GameScaffold::arrange()
{
    const bool oneRow = fitsOneRow(width());
    // _arranged lets the first call through whatever _oneRow holds; later calls work only when the
    // form changes.
    if (_arranged && oneRow == _oneRow)
        return;
    _arranged = true;
    _oneRow = oneRow;
    // A widget accepts a new layout only once the old one is gone. Deleting it takes the nested
    // rows along but not the widgets, which belong to _header and are placed again below.
    delete _header->layout();
    auto* rows = new QVBoxLayout(_header);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    rows->addLayout(first);
    first->addWidget(_exit);
    if (_oneRow) {
        first->addWidget(_title, 0);
        // The stretch gives the spare width to the subtitle, which pushes the numbers and icons to
        // the right edge.
        first->addWidget(_subtitleText, 1);
        first->addWidget(_scoreNum);
        first->addSpacing(6);
        first->addWidget(_bestNum);
        first->addWidget(_leaderboard);
        first->addWidget(_restart);
        // Undoes the policy set by the two-row form, which may have been in use before.
        _scoreNum->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        _bestNum->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    } else {
        first->addWidget(_title, 1);
        first->addWidget(_leaderboard);
        first->addWidget(_restart);
        auto* second = new QHBoxLayout;
        second->setContentsMargins(8, 0, 8, 0);
        second->setSpacing(10);
        rows->addLayout(second);
        second->addWidget(_subtitleText, 1);
        second->addWidget(_scoreNum);
        second->addWidget(_bestNum);
        // Both may shrink on the narrowest windows.
        _scoreNum->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        _bestNum->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
}

// The paint function must not be empty, as calling an empty std::function throws.
GameBoardView::GameBoardView(Paint paint, QWidget* parent)
    : QWidget(parent)
    , _paint(std::move(paint))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    followSkin(this);
}

void GameBoardView::paintEvent(QPaintEvent*)
{
    // Spares the paint function a board without area, so it can divide by the width and height it
    // gets.
    if (rect().isEmpty())
        return;
    QPainter p(this);
    _paint(p, QRectF(rect()), skinOf(this));
}

}  // namespace kestu
