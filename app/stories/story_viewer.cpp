/*
 * Plays stories over a whole window. loadPerson() fetches a person's list and picks the first
 * story to show, showStory() loads and starts it, and its end, told by the clock for pictures and
 * text or by the player for videos, calls next(), which leads to the next story, the next person
 * or close(). The loads are coroutines sharing _showCounter: a new load or show raises it, and a
 * waiting one whose number is outdated drops its result. layoutChrome() derives the visible
 * controls from the present state and is called again when that changes.
 */
#include "app/stories/story_viewer.h"

#include "app/places/place_picker.h"

#include <algorithm>
#include <cmath>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>
#include <qcoro/qcorofuture.h>

#include "app/core/browser_launch.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/media_views/cached_image.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/story.h"
#include "app/protocol/user.h"
#include "app/stories/story_following.h"
#include "app/stories/story_pills.h"
#include "app/stories/story_store.h"
#include "app/stories/story_thumbnail.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/icons.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr int storyViewerThumbWidth = 260;
constexpr int storyBarHeight = 3;  // 2.5 drawn

std::uint64_t storyViewerMe()
{
    const User* user = session().user();
    return user ? user->id() : 0;
}

// A missing hook and an unknown state both count as resumed, so stories play unless the app is
// known not to be resumed.
bool storyLifecycleResumed()
{
    const auto& resumed = session().api().lifecycleResumed;
    const std::optional<bool> state = resumed ? resumed() : std::nullopt;
    return !state || *state;
}

QString storyDisplayName(const User& user)
{
    return user.name().empty() ? QString::fromStdString(user.username()) : QString::fromStdString(user.name());
}

// The author as the tray has them, else the signed-in user; none for a
// person who is neither.
std::optional<User> storyAuthorUser(std::uint64_t userId)
{
    for (const auto& author : stories().tray())
        if (author->user().id() == userId)
            return author->user();
    if (const User* me = session().user(); me && me->id() == userId)
        return *me;
    return std::nullopt;
}

QPushButton* storyChromeButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; "
                                         "%1; padding: 6px 10px; }"
                                         "QPushButton:hover { background: rgba(255,255,255,0.12); border-radius: 8px; }")
                              .arg(cssFontSize(15)));
    return button;
}

// The header's share button: a white send mark on the dark header.
class StoryShareButton : public QPushButton {
public:
    explicit StoryShareButton(QWidget* parent)
        : QPushButton(parent)
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(36, 36);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, 30));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        paintIcon(painter, Icons::send, QRectF(rect()).adjusted(7, 7, -7, -7), 22, Qt::white, layoutDirection());
    }
};

// The scroll box of a repost card: see-through, no frame, and clicks beside
// the card fall through to the viewer's own taps.
QScrollArea* storyRepostBox(QWidget* parent)
{
    auto* box = new QScrollArea(parent);
    box->setObjectName(QStringLiteral("story-repost"));
    box->setFrameShape(QFrame::NoFrame);
    box->setWidgetResizable(true);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setStyleSheet(QStringLiteral("QScrollArea#story-repost, QScrollArea#story-repost > QWidget > QWidget "
                                      "{ background: transparent; }"));
    box->viewport()->setAutoFillBackground(false);
    return box;
}

// The title of a link that names content here (empty: the link itself).
QString storyLinkLabelOf(const std::string& link)
{
    const auto& label = storyReferenceHooks().linkLabel;
    const std::optional<QString> named = label ? label(QString::fromStdString(link)) : std::nullopt;
    return named.value_or(QString());
}

const std::shared_ptr<const KestuSkin>& storyRepostSkin()
{
    // Repost cards look the same on every skin: the built-in dark one.
    static const auto skin = std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::darkSpec()));
    return skin;
}

}  // namespace

// One mutable table for the whole program. An entry may be unset, so the code here tests a hook
// before calling it: without linkLabel a link has no label, and without share the share button
// stays hidden.
StoryReferenceHooks& storyReferenceHooks()
{
    static StoryReferenceHooks hooks;
    return hooks;
}

// --- shared pieces ---

QCoro::Task<VideoPlayerPtr> initializeStoryVideo(VideoPlayerPtr player, std::int64_t timeoutMs)
{
    // The player's start and the time limit both feed this one completer, so the wait below ends
    // when either of them reports. The callbacks hold their own copies of it and do not depend on
    // this coroutine's locals.
    Completer<bool> done;
    Future<bool> starting = player->initialize();
    starting.onDone([done, starting] {
        try {
            starting.result();
            done.complete(true);
        } catch (...) {
            done.fail(std::current_exception());
        }
    });
    auto limit = std::make_shared<Timer>();
    limit->start(timeoutMs, [done] { done.fail(PlayerFailed("the story video did not start in time")); });
    try {
        co_await done.future();
    } catch (...) {
        limit->stop();
        // A failing dispose is swallowed here so that the caller gets the error that stopped the
        // start, not one from tidying up.
        try {
            player->dispose();
        } catch (...) {
        }
        throw;
    }
    limit->stop();
    co_return player;
}

bool isOpenableStoryLink(const QString& link)
{
    // Strict parsing refuses malformed text instead of repairing it. A link must be http or https
    // and name a host, and one with a user name or password before the host is refused, since that
    // part can be mistaken for the host itself.
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty() && url.userInfo().isEmpty();
}

std::optional<StickerPlacement> placeSticker(const StoryLinkSticker& sticker, const QSizeF& pill, const QRectF& frame)
{
    const double x = sticker.x();
    const double y = sticker.y();
    // An absent scale means natural size; a scale that is present but zero or negative fails the
    // check below and gives no placement.
    const double scale = sticker.has_scale() ? sticker.scale() : 1.0;
    const double rotation = sticker.rotation();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(scale) || !std::isfinite(rotation) || scale <= 0)
        return std::nullopt;
    // Positions run from -1 to 1 over the room left beside the pill, so those values keep an
    // unrotated, unscaled pill inside the frame. With a frame 400 wide starting at 0 and a pill
    // 100 wide, x = -1 gives left 0, x = 0 gives 150 and x = 1 gives 300.
    const double left = frame.left() + (1 + x) / 2 * (frame.width() - pill.width());
    const double top = frame.top() + (1 + y) / 2 * (frame.height() - pill.height());
    StickerPlacement out;
    out.box = QRectF(QPointF(left, top), pill);
    const QPointF centre = out.box.center();
    // QTransform applies the last call to a point first: the pill's centre moves to the origin,
    // the pill is scaled and turned there, and then it moves back. In another order it would swing
    // around the window's corner.
    out.transform.translate(centre.x(), centre.y());
    out.transform.rotateRadians(rotation);
    out.transform.scale(scale, scale);
    out.transform.translate(-centre.x(), -centre.y());
    return out;
}

// --- bars ---

void StoryBars::set(int count, int current, double value)
{
    // Unchanged values cause no repaint, so layoutChrome() can pass the same state again at no
    // cost.
    if (count == _count && current == _current && value == _value)
        return;
    _count = count;
    _current = current;
    _value = value;
    update();
}

void StoryBars::paintEvent(QPaintEvent*)
{
    ++_paints;
    if (_count <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double gap = 4;
    // The gaps come off first and the rest is shared out: five stories in 336 px leave 320, so a
    // bar is 64 wide and the third one starts at 136.
    const double width = (this->width() - gap * (_count - 1)) / _count;
    for (int i = 0; i < _count; ++i) {
        const QRectF bar(i * (width + gap), 0, width, 2.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 90));
        painter.drawRoundedRect(bar, 1.25, 1.25);
        // Bars before the current story are full and later ones empty; the current one is clamped
        // so that it cannot grow out of its track.
        const double share = i < _current ? 1.0 : i == _current ? std::clamp(_value, 0.0, 1.0) : 0.0;
        if (share > 0) {
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(QRectF(bar.topLeft(), QSizeF(bar.width() * share, bar.height())), 1.25, 1.25);
        }
    }
}

// --- the player ---

StoryPlayer::StoryPlayer(StoryPlayerInputs inputs, QWidget* parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("story-viewer"));
    // Qt does not clear the background for an opaque widget, so paintEvent() must fill the whole
    // rectangle, which it does with black before anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    // The loaders are filled in when the caller gave none, so later code calls them without a
    // test. takePrepared has no default and must be tested before use.
    if (!_inputs.loadStories)
        _inputs.loadStories = [](std::uint64_t userId) { return api::storiesOf(session().api(), userId); };
    if (!_inputs.loadPlaylist)
        _inputs.loadPlaylist = [](std::uint64_t storyId) { return media().storyPlaylist(storyId); };

    _bars = new StoryBars(this);
    _header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(_header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    _avatarSlot = new QWidget(_header);
    _avatarSlot->setFixedSize(32, 32);
    new QHBoxLayout(_avatarSlot);
    _avatarSlot->layout()->setContentsMargins(0, 0, 0, 0);
    _name = new QLabel(_header);
    _name->setStyleSheet(QStringLiteral("color: white; font-weight: 600; %1;").arg(cssFontSize(14)));
    headerRow->addWidget(_avatarSlot);
    headerRow->addWidget(_name, 1);
    _share = new StoryShareButton(_header);
    _share->setObjectName(QStringLiteral("story-share"));
    _share->hide();
    connect(_share, &QPushButton::clicked, this, [this] { runLogged(share(), QStringLiteral("story share")); });
    headerRow->addWidget(_share);
    _close = storyChromeButton(QStringLiteral("✕"), _header);
    _close->setObjectName(QStringLiteral("story-close"));
    connect(_close, &QPushButton::clicked, this, &StoryPlayer::close);
    headerRow->addWidget(_close);

    _retry = storyChromeButton(QString(), this);
    _retry->setObjectName(QStringLiteral("story-retry"));
    _retry->hide();
    onLanguageChange(_retry, [this] {
        _retry->setText(QStringLiteral("⟳  ") + appStrings().storyLoadFailed());
        _share->setToolTip(appStrings().shareOutside());
        if (_retry->isVisible())
            layoutChrome();
    });
    connect(_retry, &QPushButton::clicked, this, &StoryPlayer::retry);

    _place = new StoryPillButton(this);
    _place->setObjectName(QStringLiteral("story-place"));
    _place->hide();
    connect(_place, &QPushButton::clicked, this, [this] {
        // The story holds still while its place is shown, then goes on as
        // it was before the tap.
        const Story* current = story();
        if (!current || !current->has_place())
            return;
        const bool before = _paused;
        setPaused(true);
        QWidget* sheet = places::showPlace(this, current->place());
        if (!sheet) {
            setPaused(before);
            return;
        }
        const QPointer<StoryPlayer> self(this);
        // The sheet can outlive the viewer, so the pointer is checked before the earlier pause
        // state is put back.
        connect(sheet, &QObject::destroyed, this, [self, before] {
            if (self)
                self->setPaused(before);
        });
    });

    _seenBy = storyChromeButton(QString(), this);
    _seenBy->setObjectName(QStringLiteral("story-seen-by"));
    _seenBy->hide();
    connect(_seenBy, &QPushButton::clicked, this, &StoryPlayer::showViewers);

    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { lifecycleChanged(state == Qt::ApplicationActive); });

    // The first match decides. When no author matches, or no initial one is given, _personIndex
    // keeps its starting value.
    for (std::size_t i = 0; i < _inputs.authorIds.size(); ++i)
        if (_inputs.initialAuthorId && _inputs.authorIds[i] == *_inputs.initialAuthorId) {
            _personIndex = int(i);
            break;
        }
    // This stays the last step: loadPerson() calls layoutChrome() before its first wait, and that
    // uses the widgets made above.
    runLogged(loadPerson(1), QStringLiteral("story person"));
}

StoryPlayer::~StoryPlayer()
{
    // stopForClose() does nothing if close() has already run. It merely pauses the video, so
    // detachVideo() is still needed to dispose of the player.
    stopForClose();
    detachVideo();
}

const Story* StoryPlayer::story() const
{
    // An empty list, as during a load, gives null here, so callers must test the result. The
    // pointer leads into _personStories and does not survive a change of that vector.
    if (_storyIndex < 0 || _storyIndex >= int(_personStories.size()))
        return nullptr;
    return &_personStories[std::size_t(_storyIndex)];
}

std::uint64_t StoryPlayer::userId() const
{
    if (_personIndex < 0 || _personIndex >= int(_inputs.authorIds.size()))
        return 0;
    return _inputs.authorIds[std::size_t(_personIndex)];
}

bool StoryPlayer::isOwn() const
{
    const std::uint64_t me = storyViewerMe();
    return me != 0 && userId() == me;
}

double StoryPlayer::clockValue() const { return _clockValue; }
int StoryPlayer::barPaints() const { return _bars->paints(); }

// -- the clock --

void StoryPlayer::runClock()
{
    // A run goes on from the held value, which is how a pause keeps its place. With _clockMs at
    // 5,000 and a pause at 0.4, one second after resuming the value is 0.4 + 0.2 = 0.6.
    _clockFrom = _clockValue;
    _clockStartedAt = clock().nowMs();
    _tick.startPeriodic(16, [this] { clockTick(); });
}

void StoryPlayer::stopClock() { _tick.stop(); }

void StoryPlayer::resetClock()
{
    _tick.stop();
    _clockValue = 0;
    _bars->set(int(_personStories.size()), _storyIndex, 0);
}

void StoryPlayer::clockTick()
{
    const double elapsed = double(clock().nowMs() - _clockStartedAt) / double(std::max<std::int64_t>(1, _clockMs));
    _clockValue = std::min(1.0, _clockFrom + elapsed);
    _bars->set(int(_personStories.size()), _storyIndex, _clockValue);
    if (_clockValue < 1.0)
        return;
    _tick.stop();
    // A video is left out here because its progress and its end come from videoChanged().
    const Story* current = story();
    if (current && storyKindOf(current->kind()) != StoryKind::video)
        next();
}

void StoryPlayer::videoChanged()
{
    // The hold is worked out before the early returns, so a pause, an error or closing releases it
    // even when the rest of this report is ignored.
    _awake.setHolding(!_closing && _video && _video->value().playing && !_video->value().hasError());
    // Reports that arrive during a load are skipped; showStory() calls this method itself once the
    // load is over.
    if (_closing || !_video || _loading)
        return;
    const PlayerValue& value = _video->value();
    if (value.hasError()) {
        stopClock();
        if (!_failed) {
            _failed = true;
            layoutChrome();
            update();
        }
        return;
    }
    // An unknown duration would mean a division by zero. While paused or buffering the bar keeps
    // its last value.
    if (_paused || !value.initialized || value.buffering || value.durationMs <= 0)
        return;
    _clockValue = std::clamp(double(value.positionMs) / double(value.durationMs), 0.0, 1.0);
    _bars->set(int(_personStories.size()), _storyIndex, _clockValue);
    if (_clockValue >= 1.0 || value.completed)
        next();
}

// -- loading and showing --

QCoro::Task<void> StoryPlayer::loadPerson(int direction)
{
    if (_closing)
        co_return;
    QPointer<StoryPlayer> self(this);
    resetClock();
    // The number belongs to this load. A later loadPerson(), showStory() or close raises the
    // counter, and the comparison after the wait then ends this run before it can touch the newer
    // state.
    const int ticket = ++_showCounter;
    if (_video)
        _video->pause();
    _loading = true;
    _failed = false;
    _personFailed = false;
    _personStories.clear();
    _storyIndex = 0;
    layoutChrome();
    update();
    const std::uint64_t person = userId();
    try {
        std::vector<Story> list;
        // Stories given by the caller come first, then the list prefetchNext() already asked for,
        // finished or still running, and a new request comes last.
        if (_personIndex == 0 && _inputs.firstStories) {
            list = *_inputs.firstStories;
        } else if (_nextPersonId == person && _nextPersonStories) {
            Future<std::vector<Story>> pending = *_nextPersonStories;
            list = co_await pending;
        } else {
            auto loading = _inputs.loadStories(person);
            list = co_await loading;
        }
        if (!self || ticket != _showCounter)
            co_return;
        _nextPersonStories.reset();
        _nextPersonId.reset();
        if (list.empty()) {
            // An empty person is skipped in the direction of travel. Going back from C over an
            // empty B reaches A; if A is empty too there is nothing before it, so the search turns
            // forward, and past the last person nextPerson() closes the viewer.
            if (direction < 0 && _personIndex > 0) {
                --_personIndex;
                runLogged(loadPerson(-1), QStringLiteral("story person"));
            } else {
                nextPerson();
            }
            co_return;
        }
        int chosen = -1;
        for (std::size_t i = 0; i < list.size() && chosen < 0; ++i) {
            // For the first person a requested story id is looked for and the seen flags are
            // ignored; otherwise the first unseen story wins. With seen, seen, unseen the result
            // is 2, and -1, for no match, becomes index 0 below.
            if (_personIndex == 0 && _inputs.initialStoryId)
                chosen = list[i].id() == *_inputs.initialStoryId ? int(i) : -1;
            else
                chosen = list[i].seen() ? -1 : int(i);
        }
        _personStories = std::move(list);
        _storyIndex = std::max(0, chosen);
        runLogged(showStory(), QStringLiteral("story show"));
    } catch (const std::exception& e) {
        if (!self || ticket != _showCounter)
            co_return;
        dlog(QStringLiteral("stories: person %1 failed: %2").arg(person).arg(QString::fromUtf8(e.what())));
        _loading = false;
        _failed = true;
        // Tells retry() that the list itself is missing, so that it loads the person again instead
        // of a story.
        _personFailed = true;
        layoutChrome();
        update();
    }
}

QCoro::Task<void> StoryPlayer::showStory()
{
    if (_closing || !story())
        co_return;
    QPointer<StoryPlayer> self(this);
    const std::uint64_t person = userId();
    const int ticket = ++_showCounter;
    // A story starts paused only if the app is not resumed, so a pause made on the story before
    // does not carry over. It is set before prefetchNext(), which reads it.
    _paused = !storyLifecycleResumed();
    resetClock();
    _loading = true;
    _failed = false;
    _personFailed = false;
    detachVideo();
    _frame = QImage();
    // A copy, because _personStories may be replaced or shortened while this coroutine waits.
    Story current = *story();
    _thumbnail.reset();
    // The thumbnail stands under the spinner while the video starts; it is
    // fetched with the session's token, so only while there is one.
    if (storyKindOf(current.kind()) == StoryKind::video && current.media_id() != 0 && !mediaToken().isEmpty()) {
        _thumbnail = std::make_unique<StoryThumbnail>(current, storyViewerThumbWidth);
        connect(_thumbnail.get(), &StoryThumbnail::changed, this, qOverload<>(&QWidget::update));
    }
    // A video prepared for this very story is taken over, even if it is still starting. One
    // prepared for another story, as after a step back, is discarded so that its player does not
    // linger.
    std::optional<Future<VideoPlayerPtr>> handed;
    if (_preparedStoryId && *_preparedStoryId == current.id())
        handed = _preparedVideo;
    else
        discardPrepared();
    _preparedVideo.reset();
    _preparedStoryId.reset();
    rebuildFoot();
    layoutChrome();
    update();
    // Runs beside the loading below. It must follow the two resets above, since it may store the
    // next prepared video in the same fields.
    runLogged(prefetchNext(ticket), QStringLiteral("story prefetch"));
    try {
        const StoryKind kind = storyKindOf(current.kind());
        if (kind == StoryKind::video) {
            VideoPlayerPtr player;
            if (handed) {
                Future<VideoPlayerPtr> pending = *handed;
                player = co_await pending;
            } else {
                auto preparing = prepareVideo(current);
                player = co_await preparing;
            }
            // The player arrived for a show that is over. It has not been stored in _video, so
            // detachVideo() would not find it and it is disposed of here. The viewer's pointer is
            // tested first because the other checks read members.
            if (!self || ticket != _showCounter || _closing) {
                player->dispose();
                co_return;
            }
            _video = player;
            player->setLooping(false);
            if (player->value().durationMs > 0)
                _clockMs = player->value().durationMs;
            _videoLink = connect(player.get(), &MpvPlayer::changed, this, &StoryPlayer::videoChanged);
            _frameLink = connect(player.get(), &MpvPlayer::frameReady, this, [this] {
                if (_video) {
                    // The frame is rendered at the size it is drawn at, so it follows the window
                    // when that is resized.
                    _frame = _video->renderFrame(mediaFrame().size().toSize());
                    update();
                }
            });
            // The number is still current, so _storyIndex still means this story. The list's own
            // entry is passed, not the copy, because markSeen() sets the flag on it and then looks
            // through the list.
            markSeen(_personStories[std::size_t(_storyIndex)], person);
            _loading = false;
            if (!_paused)
                player->play();
            videoChanged();
        } else {
            if (kind != StoryKind::text && !_imageCache.contains(current.id())) {
                auto loadingImage = loadImage(current);
                QImage picture = co_await loadingImage;
                if (!self)
                    co_return;
                // The picture is kept before the number is checked: even if the user has moved on,
                // coming back to the story finds it ready.
                _imageCache[current.id()] = std::move(picture);
            }
            if (!self || ticket != _showCounter)
                co_return;
            _clockMs = pictureMs;
            markSeen(_personStories[std::size_t(_storyIndex)], person);
            _loading = false;
            if (!_paused)
                runClock();
        }
        layoutChrome();
        update();
    } catch (const std::exception& e) {
        // A failure of a story that is no longer shown must not put the retry button over the
        // present one.
        if (!self || ticket != _showCounter)
            co_return;
        dlog(QStringLiteral("stories: story %1 failed: %2").arg(current.id()).arg(QString::fromUtf8(e.what())));
        stopClock();
        _loading = false;
        _failed = true;
        layoutChrome();
        update();
    }
}

// Tries sources in turn: a player handed over by the caller, the cached file, the server's
// playlist, then the original media. A handed or playlist video that fails leads on to a later
// source, while a failure of the cached file or of the original goes to the caller.
QCoro::Task<VideoPlayerPtr> StoryPlayer::prepareVideo(Story story)
{
    QPointer<StoryPlayer> self(this);
    // Waits below can outlive the viewer. This is asked after them, before members are used again,
    // and throwing ends the search instead of starting a player nobody will show.
    const auto gone = [&self] { return !self || self->_closing; };
    bool handedFailed = false;
    if (_inputs.takePrepared) {
        if (auto handed = _inputs.takePrepared(story.id())) {
            try {
                Future<VideoPlayerPtr> pending = *handed;
                co_return co_await pending;
            } catch (...) {
                if (gone())
                    throw;
                // Remembered so that the playlist step is skipped after a failed handover; the
                // cached file and the original are still tried.
                handedFailed = true;
            }
        }
    }
    if (story.has_media() && story.media().size() > 0) {
        const auto file = mediaCache().cached(story.media_id(), story.media().size(), MediaCategory::video);
        if (gone())
            throw std::runtime_error("story viewer closed");
        if (file) {
            auto starting = initializeStoryVideo(VideoPlayer::file(MediaCache::playablePath(*file)));
            co_return co_await starting;
        }
    }
    if (!handedFailed) {
        auto asking = _inputs.loadPlaylist(story.id());
        const std::optional<QString> playlist = co_await asking;
        if (gone())
            throw std::runtime_error("story viewer closed");
        if (playlist) {
            try {
                // This start has its own time limit, so a playlist that hangs gives way to the
                // original.
                auto starting = initializeStoryVideo(VideoPlayer::network(QUrl(*playlist), {}), playlistStartMs);
                co_return co_await starting;
            } catch (...) {
                if (gone())
                    throw;
            }
        }
    }
    const QUrl original(media().original(story.media_id()));
    // The request carries the header made for this address. Nothing comes after this source, so
    // its error reaches showStory(), which logs it and offers a retry.
    auto starting = initializeStoryVideo(VideoPlayer::network(original, MediaClient::_authHeader(original)));
    co_return co_await starting;
}

QCoro::Task<QImage> StoryPlayer::loadImage(Story story)
{
    const std::uint64_t size = story.has_media() ? story.media().size() : 0;
    if (story.media_id() == 0)
        throw std::runtime_error("the story has no picture");
    Future<QString> fetching = mediaCache().file(story.media_id(), size, MediaCategory::image);
    const QString path = co_await fetching;
    const int width = std::max(1, int(std::max(this->width(), 540) * devicePixelRatioF()));
    // Decoding runs on a pool thread, so the lambda takes the path and width by value and does not
    // touch the widget.
    auto decoding = QtConcurrent::run([path, width] { return decodeCachedPicture(path, width); });
    QImage picture = co_await decoding;
    // A null picture becomes an error here; stored in the cache it would leave a black story that
    // seems to have loaded.
    if (picture.isNull())
        throw std::runtime_error("the story picture cannot be read");
    co_return picture;
}

QCoro::Task<void> StoryPlayer::prefetchNext(int ticket)
{
    // A story that starts paused prefetches nothing; the next show then loads from the start.
    if (_paused)
        co_return;
    QPointer<StoryPlayer> self(this);
    try {
        std::optional<Story> following;
        if (_storyIndex + 1 < int(_personStories.size())) {
            following = _personStories[std::size_t(_storyIndex + 1)];
        } else if (_personIndex + 1 < int(_inputs.authorIds.size())) {
            const std::uint64_t nextId = _inputs.authorIds[std::size_t(_personIndex + 1)];
            // The list is fetched once per next person, although this runs for a new show each
            // time. loadPerson() takes the same future over, so moving on during the fetch joins
            // it instead of asking twice.
            if (!_nextPersonStories || _nextPersonId != nextId) {
                _nextPersonId = nextId;
                _nextPersonStories = futureOf(_inputs.loadStories(nextId));
            }
            Future<std::vector<Story>> pending = *_nextPersonStories;
            std::vector<Story> list;
            try {
                list = co_await pending;
            } catch (...) {
                // A failed fetch is forgotten so that loadPerson() asks anew. The id is compared
                // because the field may by now hold another person's list.
                if (self && _nextPersonStories && _nextPersonId == nextId)
                    _nextPersonStories.reset();
                co_return;
            }
            if (!self)
                co_return;
            // The same choice as in loadPerson(), the first unseen story or else the first one; a
            // different one here would prepare media that is not shown next.
            const auto unseen = std::find_if(list.begin(), list.end(), [](const Story& s) { return !s.seen(); });
            if (unseen != list.end())
                following = *unseen;
            else if (!list.empty())
                following = list.front();
        }
        if (!self || _closing || _paused || ticket != _showCounter || !following)
            co_return;
        switch (storyKindOf(following->kind())) {
        case StoryKind::video:
            _preparedStoryId = following->id();
            _preparedVideo = futureOf(prepareVideo(*following));
            break;
        case StoryKind::text:
            break;
        default:
            if (!_imageCache.contains(following->id())) {
                auto loading = loadImage(*following);
                QImage picture = co_await loading;
                if (self)
                    _imageCache[following->id()] = std::move(picture);
            }
        }
    } catch (...) {
        // The show of that story prepares it again.
    }
}

void StoryPlayer::discardPrepared()
{
    if (!_preparedVideo)
        return;
    Future<VideoPlayerPtr> pending = *_preparedVideo;
    _preparedVideo.reset();
    _preparedStoryId.reset();
    // The video may still be starting, so it is disposed of when its start ends. The callback
    // holds the future and not the viewer, which may be gone by then. If the start failed,
    // result() throws and there is no player to dispose of.
    pending.onDone([pending] {
        try {
            pending.result()->dispose();
        } catch (...) {
        }
    });
}

void StoryPlayer::markSeen(Story& story, std::uint64_t person)
{
    if (story.seen())
        return;
    api::markStorySeen(session().api(), story.id());
    // The flag is set before the list is examined, so this story counts: with two of three seen,
    // showing the third makes the list complete and tells the store, which updates what the rings
    // show.
    story.set_seen(true);
    if (std::all_of(_personStories.begin(), _personStories.end(), [](const Story& s) { return s.seen(); }))
        stories().markAllSeen(person);
}

void StoryPlayer::detachVideo()
{
    if (!_video)
        return;
    // The signals are cut and _video is emptied before the player is stopped, so nothing it
    // reports while pausing or disposing can reach videoChanged() and move the viewer on.
    disconnect(_videoLink);
    disconnect(_frameLink);
    VideoPlayerPtr old = std::exchange(_video, nullptr);
    _awake.setHolding(false);
    old->pause();
    old->dispose();
}

// -- moving --

void StoryPlayer::next()
{
    if (_closing || !story())
        return;
    if (_storyIndex + 1 < int(_personStories.size())) {
        ++_storyIndex;
        runLogged(showStory(), QStringLiteral("story show"));
    } else {
        nextPerson();
    }
}

void StoryPlayer::back()
{
    if (_closing || !story())
        return;
    if (_storyIndex >= 1) {
        --_storyIndex;
        runLogged(showStory(), QStringLiteral("story show"));
        return;
    }
    // On a person's first story a step back starts it again instead of going to the previous
    // person. A video is sent to its beginning; a picture or text needs its clock started anew,
    // unless it is paused, loading or failed.
    resetClock();
    if (_video)
        _video->seekTo(0);
    if (!_loading && !_paused && !_failed && storyKindOf(story()->kind()) != StoryKind::video)
        runClock();
}

void StoryPlayer::nextPerson()
{
    if (_closing)
        return;
    if (_personIndex + 1 < int(_inputs.authorIds.size())) {
        ++_personIndex;
        runLogged(loadPerson(1), QStringLiteral("story person"));
    } else {
        close();
    }
}

void StoryPlayer::previousPerson()
{
    if (_closing || _personIndex == 0)
        return;
    --_personIndex;
    runLogged(loadPerson(-1), QStringLiteral("story person"));
}

void StoryPlayer::retry()
{
    if (_closing)
        return;
    // After a failed list there is no story to show again: load the person.
    if (_personFailed)
        runLogged(loadPerson(1), QStringLiteral("story person"));
    else
        runLogged(showStory(), QStringLiteral("story show"));
}

void StoryPlayer::setPaused(bool paused)
{
    if (_closing)
        return;
    // The flag decides only whether to repaint. The steps below run even when it is unchanged, so
    // a repeated pause still stops the clock and the player.
    if (_paused != paused) {
        _paused = paused;
        update();
    }
    if (paused) {
        stopClock();
        if (_video)
            _video->pause();
        return;
    }
    // During a load the new flag is enough, because showStory() reads it when the load ends. A
    // failed story has nothing to run, and one whose clock is full must not start again.
    if (_loading || _failed || _clockValue >= 1.0)
        return;
    if (_video)
        _video->play();
    else if (story())
        runClock();
}

void StoryPlayer::lifecycleChanged(bool resumed) { setPaused(!resumed); }

void StoryPlayer::stopForClose()
{
    if (_closing)
        return;
    // Set first, since the other methods test it. With the raised counter it makes waiting loads
    // drop their results. The player stays in _video until the destructor disposes of it.
    _closing = true;
    ++_showCounter;
    _tick.stop();
    _longPress.stop();
    if (_video) {
        disconnect(_videoLink);
        disconnect(_frameLink);
        _video->pause();
    }
    _awake.setHolding(false);
    discardPrepared();
}

void StoryPlayer::close()
{
    if (_closing)
        return;
    stopForClose();
    hide();
    Q_EMIT closed();
    // close() is often called from the viewer's own mouse, key or timer handling, so the object
    // must live until that call has returned.
    deleteLater();
}

// -- coming in --

void StoryPlayer::fadeIn()
{
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    setGraphicsEffect(effect);
    _fadeStartedAt = clock().nowMs();
    _fade.startPeriodic(16, [this, effect] {
        const double share = double(clock().nowMs() - _fadeStartedAt) / double(fadeInMs);
        if (share < 1.0) {
            effect->setOpacity(std::max(0.0, share));
            return;
        }
        // The timer stops before the effect is removed: setGraphicsEffect(nullptr) deletes the
        // effect, and another tick would use the captured pointer.
        _fade.stop();
        // Opaque now: the effect would only slow every video frame down.
        setGraphicsEffect(nullptr);
    });
}

std::optional<double> StoryPlayer::fadeOpacity() const
{
    if (const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect()))
        return effect->opacity();
    return std::nullopt;
}

// -- own stories --

void StoryPlayer::showViewers()
{
    const Story* current = story();
    if (!current || _sheet)
        return;
    const bool before = _paused;
    setPaused(true);
    // The callback keeps the id, because `current` points into the list and the list may have
    // changed by the time the user deletes.
    const std::uint64_t id = current->id();
    _sheet = new StoryViewersSheet(*current, [this, id] { runLogged(deleteStory(id), QStringLiteral("story delete")); },
                                   this);
    _sheet->setGeometry(rect());
    // The sheet takes the keyboard, so Escape closes it and not the
    // viewer, and gives it back to the viewer when it goes.
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    returnFocusOnHide(_sheet);
    _sheet->show();
    _sheet->raise();
    _sheet->setFocus(Qt::OtherFocusReason);
    connect(_sheet, &StoryViewersSheet::finished, this, [this, before] {
        if (_sheet) {
            _sheet->hide();
            _sheet->deleteLater();
        }
        // A story that was already paused before the sheet opened stays paused.
        setPaused(before);
    });
}

QCoro::Task<void> StoryPlayer::deleteStory(std::uint64_t storyId)
{
    QPointer<StoryPlayer> self(this);
    // Closes the sheet through its normal way out, so the earlier pause state is back before the
    // request is sent and the story is not held up by it.
    if (_sheet)
        Q_EMIT _sheet->finished();
    StoryResponse answer;
    try {
        auto deleting = api::deleteStory(session().api(), storyId);
        answer = co_await deleting;
    } catch (const std::exception& e) {
        if (self)
            showAppToast(QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || _closing)
        co_return;
    // A refused delete keeps the story and says why.
    if (!answer.ok()) {
        showAppToast(answer.error().empty() ? appStrings().storyLoadFailed() : QString::fromStdString(answer.error()));
        co_return;
    }
    // Searched by id, since the viewer may show another story or person after the wait. If the
    // story is not in the present list, nothing is left to do.
    const auto at = std::find_if(_personStories.begin(), _personStories.end(),
                                 [storyId](const Story& s) { return s.id() == storyId; });
    if (at == _personStories.end())
        co_return;
    _personStories.erase(at);
    if (_personStories.empty()) {
        nextPerson();
        co_return;
    }
    // With the shown story erased, the same index means the one after it. Of three stories,
    // deleting index 1 leaves index 1, the former third; deleting index 2 leaves two stories, and
    // the index drops to 1.
    _storyIndex = std::min(_storyIndex, int(_personStories.size()) - 1);
    runLogged(showStory(), QStringLiteral("story show"));
}

// -- the screen --

void StoryPlayer::rebuildFoot()
{
    if (_reply)
        _reply->deleteLater();
    _reply = nullptr;
    const Story* current = story();
    if (!current)
        return;
    if (isOwn()) {
        QString text = QStringLiteral("👁  ") + appStrings().storySeenBy(int(current->views()));
        if (current->reactions() >= 1)
            text += QStringLiteral(" · ❤ ") + QString::number(current->reactions());
        _seenBy->setText(text);
    } else {
        // The bar is bound to one story's id, so showStory() has it built again for the next
        // story. Its callback lets it hold the story and release it.
        _reply = new StoryReplyBar(userId(), current->id(), [this](bool pause) { setPaused(pause); }, this);
        // Its feedback line makes it taller for a while: placed again then.
        _reply->installEventFilter(this);
        _reply->show();
    }
}

// Works from the present state and size alone, so it can be repeated freely. Callers run it after
// changing _failed, _loading, the story or the size.
void StoryPlayer::layoutChrome()
{
    const Story* current = story();
    const int w = width();
    _bars->setGeometry(12, 10, std::max(0, w - 24), storyBarHeight);
    _bars->set(int(_personStories.size()), _storyIndex, _clockValue);
    const auto author = storyAuthorUser(userId());
    // Without a known author the header is hidden as a whole, the share and close buttons with it;
    // Escape and a quick downward swipe still close the viewer.
    _header->setVisible(author && author->id() == userId());
    _header->setGeometry(12, 20, std::max(0, w - 24), 40);
    if (author) {
        _name->setText(storyDisplayName(*author));
        // One avatar for the viewer's life, renamed per person.
        auto* avatar = _avatarSlot->findChild<GlossyAvatar*>();
        if (!avatar) {
            avatar = new GlossyAvatar(QString(), 32, 0, false, {}, _avatarSlot);
            _avatarSlot->layout()->addWidget(avatar);
        }
        avatar->setName(storyDisplayName(*author));
        avatar->setMediaId(author->avatar_id());
    }
    _share->setVisible(current && storyReferenceHooks().share);
    placeRepostCard();
    _retry->setVisible(_failed);
    if (_failed) {
        _retry->adjustSize();
        _retry->move((w - _retry->width()) / 2, (height() - _retry->height()) / 2);
    }
    const bool placeShown = current && current->has_place() && !_failed;
    _place->setVisible(placeShown);
    if (placeShown) {
        static_cast<StoryPillButton*>(_place)->setPill(storyPlacePill(*current));
        // A long place name is cut to the window's width less 24 px on either side. The pill
        // starts at 82, below the header, which ends at 60.
        const QSize size = _place->sizeHint().boundedTo(QSize(w - 48, 60));
        _place->setGeometry((w - size.width()) / 2, 62 + 20, size.width(), size.height());
    }
    const bool own = current && isOwn();
    _seenBy->setVisible(own);
    if (own) {
        _seenBy->adjustSize();
        _seenBy->setGeometry(0, height() - 56, w, 48);
    }
    if (_reply)
        _reply->setGeometry(0, height() - _reply->sizeHint().height(), w, _reply->sizeHint().height());
    if (_sheet)
        _sheet->setGeometry(rect());
}

bool StoryPlayer::eventFilter(QObject* watched, QEvent* event)
{
    // openStoryPlayer() installs this filter on the window, so the viewer keeps covering it when
    // it is resized. Events are passed on and not consumed.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    if (_reply && watched == _reply && event->type() == QEvent::LayoutRequest)
        layoutChrome();
    return QWidget::eventFilter(watched, event);
}

void StoryPlayer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChrome();
}

QRectF StoryPlayer::mediaFrame() const
{
    // The size the running player reports comes before the one declared with the media, and the
    // default serves when neither is known. The frame can therefore shift once a video has
    // started.
    double aspect = kDefaultStoryAspect;
    const Story* current = story();
    if (current && storyKindOf(current->kind()) == StoryKind::video && _video && _video->value().initialized) {
        const QSize size = _video->uprightSize();
        if (size.width() > 0 && size.height() > 0)
            aspect = double(size.width()) / size.height();
    } else if (current && current->has_media() && current->media().width() >= 1 && current->media().height() >= 1) {
        aspect = double(current->media().width()) / current->media().height();
    }
    // Full width is tried first, then full height. In an 800 by 900 window with an aspect of
    // 0.5625, full width would need 1,422 px of height, so the box becomes 506.25 by 900, centred
    // at left 146.875.
    QSizeF box(width(), width() / aspect);
    if (box.height() > height())
        box = QSizeF(height() * aspect, height());
    return QRectF(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box);
}

std::optional<QPolygonF> StoryPlayer::stickerShape() const
{
    const Story* current = story();
    if (!current || current->link().empty() || _failed || !current->has_link_sticker() || showsRepostCard())
        return std::nullopt;
    // Built from the same pill, size and frame as in paintEvent(), so the clickable area matches
    // what is drawn; a change to one must be made to the other. The result is a polygon because
    // the sticker may be turned.
    const StoryPill pill =
        storyLinkPill(QString::fromStdString(current->link()), storyLinkLabelOf(current->link()), &current->link_sticker());
    const auto placed = placeSticker(current->link_sticker(), storyPillSize(pill, font()), mediaFrame());
    if (!placed)
        return std::nullopt;
    return placed->transform.map(QPolygonF(placed->box));
}

void StoryPlayer::paintEvent(QPaintEvent* event)
{
    // The bars are see-through: a tick repaints the strip under them too,
    // clipped to it; only wider paints count as the viewer's own.
    if (!_bars->geometry().contains(event->rect()))
        ++_viewerPaints;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Qt::black);
    const Story* current = story();
    // A failed story shows plain black behind the retry button, without shade, caption or link.
    if (_failed)
        return;
    const QRectF frame = mediaFrame();
    const bool video = current && storyKindOf(current->kind()) == StoryKind::video;
    const auto spinner = [&] {
        painter.setPen(QPen(QColor(255, 255, 255, 200), 3));
        // One turn takes a second: at 250 ms past it the angle is 90 degrees. drawArc() counts in
        // sixteenths of a degree with positive angles anticlockwise, so the minus sign makes the
        // 270 degree arc turn clockwise.
        const double turn = double(clock().nowMs() % 1000) / 1000.0 * 360;
        painter.drawArc(QRectF(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32), int(-turn * 16), 270 * 16);
    };
    if (video && _video && !_frame.isNull()) {
        painter.drawImage(frame, _frame);
    } else if (video) {
        if (_thumbnail)
            _thumbnail->paint(painter, frame, skinOf(this));
        spinner();
    } else if (_loading || !current) {
        spinner();
    } else if (showsRepostCard()) {
        // The card of what the story reposts stands on the black.
    } else if (storyKindOf(current->kind()) == StoryKind::text) {
        painter.fillRect(rect(), QColor::fromRgba(storyBackground(*current)));
        QFont font = painter.font();
        font.setPixelSize(textPx(28));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(24, 80, -24, -80), Qt::AlignCenter | Qt::TextWordWrap,
                         QString::fromStdString(current->text()));
    } else {
        const auto cached = _imageCache.find(current->id());
        if (cached != _imageCache.end() && !cached->second.isNull()) {
            // A picture is fitted by its decoded size to the whole viewer, while a link sticker on
            // it is placed within mediaFrame(), which uses the declared size.
            const QSizeF size = QSizeF(cached->second.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size),
                              cached->second);
        }
        if (!current->text().empty()) {
            QFont font = painter.font();
            font.setPixelSize(textPx(18));
            painter.setFont(font);
            const QRectF area(24, 0, width() - 48, height() - 72);
            // A dark copy one pixel lower is drawn first, so the white caption stays readable on a
            // light picture.
            painter.setPen(QColor(0, 0, 0, 160));
            painter.drawText(area.translated(0, 1), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap,
                             QString::fromStdString(current->text()));
            painter.setPen(Qt::white);
            painter.drawText(area, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap,
                             QString::fromStdString(current->text()));
        }
    }
    // Shade under the bars and the header.
    QLinearGradient shade(0, 0, 0, 90);
    shade.setColorAt(0, QColor(0, 0, 0, 110));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(QRectF(0, 0, width(), 90), shade);
    if (_paused && !_loading) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 110));
        const QPointF centre(width() / 2.0, height() / 2.0);
        painter.drawEllipse(centre, 38, 38);
        painter.setBrush(Qt::white);
        QPolygonF triangle;
        triangle << centre + QPointF(-11, -16) << centre + QPointF(17, 0) << centre + QPointF(-11, 16);
        painter.drawPolygon(triangle);
    }
    if (current && !current->link().empty() && !showsRepostCard()) {
        const StoryPill pill = storyLinkPill(QString::fromStdString(current->link()), storyLinkLabelOf(current->link()),
                                             current->has_link_sticker() ? &current->link_sticker() : nullptr);
        const QSizeF size = storyPillSize(pill, font());
        // A sticker with unusable numbers gets no placement and falls back to the plain pill at
        // the foot, just as a link without a sticker does.
        const auto placed =
            current->has_link_sticker() ? placeSticker(current->link_sticker(), size, mediaFrame()) : std::nullopt;
        if (placed) {
            painter.save();
            // The `true` adds the sticker's transform to the painter's present one instead of
            // replacing it; the save and restore keep it from affecting later drawing.
            painter.setTransform(placed->transform, true);
            paintStoryPill(painter, placed->box, pill);
            painter.restore();
        } else {
            // The pill ends 44 px above the reply bar or the seen-by line. At a height of 800 on
            // an own story that is 800 - 44 - 56 = 700, so a pill 40 high starts at 660.
            const double bottom = height() - 44 - (_reply ? _reply->height() : isOwn() ? 56 : 0);
            paintStoryPill(painter,
                           QRectF(QPointF((width() - size.width()) / 2, bottom - size.height()), size), pill);
        }
    }
}

// -- input --

void StoryPlayer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    setFocus();
    _pressAt = event->position();
    _pressedMs = clock().nowMs();
    _longPressed = false;
    _onSticker = false;
    if (const auto shape = stickerShape(); shape && shape->containsPoint(event->position(), Qt::OddEvenFill)) {
        // A press on the sticker does not arm the long press, so holding it does not pause the
        // story. The release decides whether the link opens.
        _onSticker = true;
        return;
    }
    _longPress.start(longPressMs, [this] {
        _longPressed = true;
        setPaused(true);
    });
}

void StoryPlayer::mouseMoveEvent(QMouseEvent* event)
{
    // A pointer that has moved this far is swiping, so the hold must not pause the story midway.
    // The same 12 px, taken per axis, part a tap from a swipe on release.
    if (_pressAt && (event->position() - *_pressAt).manhattanLength() > 12)
        _longPress.stop();
}

void StoryPlayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_pressAt)
        return QWidget::mouseReleaseEvent(event);
    _longPress.stop();
    const QPointF delta = event->position() - *_pressAt;
    // At least one millisecond is assumed, so the speeds below do not divide by zero. A move of 60
    // px in 100 ms gives 600 px per second.
    const double seconds = std::max<std::int64_t>(1, clock().nowMs() - _pressedMs) / 1000.0;
    _pressAt.reset();
    if (_longPressed) {
        // Letting go after a hold resumes the story and does nothing else, so it does not count as
        // a tap or a swipe.
        _longPressed = false;
        setPaused(false);
        return;
    }
    if (_onSticker) {
        // Both the press and the release must be on the sticker; sliding off it before letting go
        // cancels the link.
        if (const auto shape = stickerShape(); shape && shape->containsPoint(event->position(), Qt::OddEvenFill))
            openLink();
        return;
    }
    const double dx = delta.x();
    const double dy = delta.y();
    if (std::abs(dx) > 12 || std::abs(dy) > 12) {
        if (std::abs(dx) >= std::abs(dy)) {
            const double speed = dx / seconds;
            // A sideways swipe counts when it is long enough or fast enough, and a short, slow one
            // does nothing. Leftward goes to the next person, rightward to the previous one.
            if (std::abs(dx) < swipeDistance && std::abs(speed) < swipeSpeed)
                return;
            const double deciding = std::abs(dx) >= swipeDistance ? dx : speed;
            if (deciding < 0)
                nextPerson();
            else
                previousPerson();
        } else if (dy / seconds > swipeSpeed) {
            // Among mostly vertical moves only a quick downward one closes; an upward one has a
            // negative speed and is ignored.
            close();
        }
        return;
    }
    // The width is split into thirds: at 900 px a tap left of 300 goes back, one right of 600 goes
    // on, and one between them toggles the pause.
    const double x = event->position().x();
    if (x < width() / 3.0)
        back();
    else if (x > 2.0 * width() / 3.0)
        next();
    else
        setPaused(!_paused);
}

void StoryPlayer::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        back();
        break;
    case Qt::Key_Right:
        next();
        break;
    case Qt::Key_PageUp:
        previousPerson();
        break;
    case Qt::Key_PageDown:
        nextPerson();
        break;
    case Qt::Key_Space:
        setPaused(!_paused);
        break;
    case Qt::Key_Escape:
        close();
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    event->accept();
}

void StoryPlayer::openLink()
{
    const Story* current = story();
    if (!current)
        return;
    const QString link = QString::fromStdString(current->link());
    // A link to content here opens it over the viewer; other web links go
    // to the browser, and anything else does nothing.
    if (!storyLinkLabelOf(current->link()).isEmpty()) {
        runLogged(openContentOver(link), QStringLiteral("story link"));
        return;
    }
    if (isOpenableStoryLink(link))
        openInBrowser(QUrl(link));
}

QCoro::Task<void> StoryPlayer::openContentOver(QString link)
{
    // The hook is copied into the coroutine, so it stays valid through the wait even if the shared
    // table is changed.
    const auto open = storyReferenceHooks().openContent;
    if (!open || _closing)
        co_return;
    QPointer<StoryPlayer> self(this);
    setPaused(true);
    try {
        auto opening = open(this, link);
        co_await opening;
    } catch (const std::exception& e) {
        dlog(QStringLiteral("stories: opening a link failed: ") + QString::fromUtf8(e.what()));
    }
    if (self)
        self->resumeAfterOverlay();
}

QCoro::Task<void> StoryPlayer::share()
{
    const Story* current = story();
    const auto sheet = storyReferenceHooks().share;
    if (!current || _closing || !sheet)
        co_return;
    // The viewer can be closed while the share sheet is open, so it is reached through this
    // pointer afterwards. A failed share is logged, and the story resumes all the same.
    QPointer<StoryPlayer> self(this);
    setPaused(true);
    try {
        auto sharing = sheet(this, current->id());
        co_await sharing;
    } catch (const std::exception& e) {
        dlog(QStringLiteral("stories: sharing failed: ") + QString::fromUtf8(e.what()));
    }
    if (self)
        self->resumeAfterOverlay();
}

void StoryPlayer::resumeAfterOverlay()
{
    // Playback resumes even if the story was paused before the overlay, unlike after the viewers
    // sheet or the place. setPaused() itself ignores the call once the viewer is closing.
    setPaused(false);
    // The keys come back to the viewer (Escape closes it again).
    if (!_closing && isVisible())
        setFocus();
}

bool StoryPlayer::showsRepostCard() const
{
    const Story* current = story();
    // The id is compared because the card of the story before can still exist while the next one
    // loads; until its own card is placed, a story is not treated as a shown repost.
    return current && _repostCard && _repostStoryId == current->id() && !_loading && !_failed;
}

void StoryPlayer::placeRepostCard()
{
    const Story* current = story();
    const auto& hooks = storyReferenceHooks();
    const bool wanted =
        current && !_loading && !_failed && hooks.isRepost && hooks.repostCard && hooks.isRepost(*current);
    // A card goes when the story is not a repost, is loading or has failed, or when the card
    // belongs to another story. Otherwise it is kept, and a further layout just moves it, so its
    // contents and scroll position survive a resize.
    if (!wanted || (_repostCard && _repostStoryId != current->id())) {
        if (_repost) {
            _repost->hide();
            _repost->deleteLater();
        }
        _repost = nullptr;
        _repostCard = nullptr;
        _repostStoryId = 0;
    }
    if (!wanted)
        return;
    if (!_repost) {
        // Has no parent until setWidget() below hands it to the scroll area, so it must be deleted
        // by hand when the hook gives no card. In that case the story is painted in its usual way
        // and the next layout asks again.
        auto* inner = new QWidget;
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 0, 0);
        column->addStretch(1);
        QPointer<StoryPlayer> self(this);
        const QString link = QString::fromStdString(current->link());
        _repostCard = hooks.repostCard(*current, [self, link] {
            if (self)
                runLogged(self->openContentOver(link), QStringLiteral("story repost"));
        }, inner);
        if (!_repostCard) {
            delete inner;
            return;
        }
        column->addWidget(_repostCard, 0, Qt::AlignHCenter);
        column->addStretch(1);
        _repost = storyRepostBox(this);
        _repost->setWidget(inner);
        setSkinScope(inner, storyRepostSkin());
        _repostStoryId = current->id();
    }
    const int w = width();
    const int top = 70;
    const int foot = _reply ? _reply->sizeHint().height() : isOwn() ? 56 : 0;
    const int boxWidth = std::min(340, std::max(0, w - 32));
    // The box takes the room between the header and the foot. In a 400 by 800 window on an own
    // story it is 340 wide at left 30, and 800 - 56 - 12 - 70 = 662 high.
    _repost->setGeometry((w - boxWidth) / 2, top, boxWidth, std::max(0, height() - foot - 12 - top));
    // Placed beneath its siblings so that the header, the place pill and the foot stay on top and
    // can be clicked.
    _repost->lower();
    _repost->show();
}

// --- opening ---

StoryPlayer* openStoryPlayer(QWidget* context, StoryPlayerInputs inputs, bool refreshAfter)
{
    if (!context || inputs.authorIds.empty())
        return nullptr;
    QWidget* window = context->window();
    auto* player = new StoryPlayer(std::move(inputs), window);
    player->setGeometry(window->rect());
    // Lets the player's eventFilter() see the window's resizes; without it the viewer would keep
    // the size it was opened with.
    window->installEventFilter(player);
    player->show();
    player->raise();
    player->setFocus();
    if (refreshAfter)
        QObject::connect(player, &StoryPlayer::closed, &stories(), [] { stories().refresh(); });
    return player;
}

StoryPlayer* openStories(QWidget* context, std::uint64_t userId)
{
    StoryPlayerInputs inputs;
    for (const auto& author : stories().tray())
        inputs.authorIds.push_back(author->user().id());
    // A person who is not in the tray is put in front, so their stories still open and the tray's
    // authors follow. The initial id then makes the viewer start at that person.
    if (std::find(inputs.authorIds.begin(), inputs.authorIds.end(), userId) == inputs.authorIds.end())
        inputs.authorIds.insert(inputs.authorIds.begin(), userId);
    inputs.initialAuthorId = userId;
    StoryPlayer* player = openStoryPlayer(context, std::move(inputs), true);
    if (player)
        player->fadeIn();
    return player;
}

StoryPlayer* openFollowingStories(QWidget* context, std::shared_ptr<FollowingStoryQueue> queue)
{
    if (!context || !context->isVisible() || !queue)
        return nullptr;
    if (queue->authorIds().empty()) {
        if (ToastHost* host = appMessenger())
            host->showSnackBar(noticeSnackBar(appStrings().storiesEmpty(), std::chrono::seconds(1)));
        return nullptr;
    }
    StoryPlayerInputs inputs;
    inputs.authorIds = queue->authorIds();
    // The three callbacks share ownership of the queue, so it lives as long as the inputs that
    // hold them. What it has already loaded or prepared can then be taken over by the viewer.
    inputs.loadStories = [queue](std::uint64_t userId) { return queue->storiesOf(userId); };
    inputs.loadPlaylist = [queue](std::uint64_t storyId) { return queue->playlist(storyId); };
    inputs.takePrepared = [queue](std::uint64_t storyId) { return queue->takePrepared(storyId); };
    return openStoryPlayer(context, std::move(inputs), true);
}

StoryPlayer* openStory(QWidget* context, const Story& story)
{
    StoryPlayerInputs inputs;
    // One author and a given list, so no list is requested: loadPerson() uses firstStories for
    // index 0 and finds the story by its id. After it ends there is no next person and the viewer
    // closes, without a store refresh.
    inputs.authorIds = {story.author_id()};
    inputs.firstStories = std::vector<Story>{story};
    inputs.initialStoryId = story.id();
    return openStoryPlayer(context, std::move(inputs), false);
}

}  // namespace kestu
