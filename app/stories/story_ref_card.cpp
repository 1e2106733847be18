/*
 * Loads one story by id and draws it as a small card whose title and tap depend on whether the
 * story is still alive. The constructor starts the request; its answer, or a story handed over
 * through showLoaded, ends in loadedNow, which stores it, builds the thumbnail and signals the
 * change. A story handed over wins over an answer that comes later. Whether the story is alive is
 * worked out from the clock at each question, not stored.
 */
#include "app/stories/story_ref_card.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/stories/story_thumbnail.h"
#include "app/stories/story_viewer.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr Icon storyRefHistoryIcon{0xe889};
constexpr Icon storyRefPictureIcon{0xe3f4};

}  // namespace

StoryRefCard::StoryRefCard(ApiService& api, std::uint64_t storyId, bool light, QWidget* parent)
    : QWidget(parent)
    , _api(api)
    , _storyId(storyId)
    , _light(light)
{
    setObjectName(QStringLiteral("story ref card"));
    // Sized with the title shown while loading, since nothing has arrived yet.
    resize(sizeHint());
    runLogged(load(), QStringLiteral("story card"));
}

StoryRefCard::~StoryRefCard() = default;

QCoro::Task<void> StoryRefCard::load()
{
    // The card can be deleted while the request is out, so after the wait members are reached only
    // through this pointer, once it is checked.
    QPointer<StoryRefCard> self(this);
    std::optional<Story> story;
    try {
        Future<StoryResponse> asking = within(futureOf(api::story(_api, _storyId)), loadLimitMs);
        const StoryResponse answer = co_await asking;
        if (answer.ok() && answer.has_story())
            story = answer.story();
    } catch (...) {
        story.reset();  // refused, lost or too late: all the same
    }
    // An answer that comes after showLoaded is dropped, so it cannot replace the story handed
    // over.
    if (!self || self->_handedOver)
        co_return;
    self->loadedNow(std::move(story));
}

void StoryRefCard::showLoaded(std::optional<Story> story)
{
    _handedOver = true;
    loadedNow(std::move(story));
}

void StoryRefCard::loadedNow(std::optional<Story> story)
{
    _story = std::move(story);
    _loaded = true;
    // The old thumbnail goes first, so a text story or none leaves no picture of an earlier one.
    _thumbnail.reset();
    if (_story && _story->kind() != "text") {
        _thumbnail = std::make_unique<StoryThumbnail>(
            *_story, 72, [](QPainter& painter, const QRectF& box, const KestuSkin& skin) {
                paintIcon(painter, storyRefPictureIcon,
                          QRectF(box.center().x() - 10, box.center().y() - 10, 20, 20), 20, skin.subtext);
            });
        // The thumbnail can change after the load; the signal also tells a widget that draws this
        // card into itself to paint again.
        connect(_thumbnail.get(), &StoryThumbnail::changed, this, [this] {
            update();
            Q_EMIT contentChanged();
        });
    }
    setCursor(alive() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
    Q_EMIT contentChanged();
}

bool StoryRefCard::alive() const
{
    // The expiry is in seconds and the clock in milliseconds: an expiry of 1000 is alive at 999999
    // ms and gone at 1000000.
    return _story && _story->expires_at() * 1000 > clock().nowMs();
}

QString StoryRefCard::title() const
{
    const AppLocalizations& strings = appStrings();
    // Until the load ends the card keeps the plain title, so a slow answer is not shown as an
    // expired story.
    return !_loaded || alive() ? strings.storyCardTitle() : strings.storyCardGone();
}

bool StoryRefCard::tap()
{
    if (!alive())
        return false;
    openStory(_host ? _host.data() : this, *_story);
    return true;
}

QSize StoryRefCard::sizeHint() const
{
    QFont font = this->font();
    font.setPixelSize(textPx(13));
    font.setWeight(QFont::DemiBold);
    const int text = QFontMetrics(font).horizontalAdvance(title());
    // With a title 60 wide this is 8 + 36 + 8 + 60 + 16 = 128 by 6 + 48 + 2 = 56.
    return {8 + tileWidth + 8 + text + 16, 6 + tileHeight + 2};
}

void StoryRefCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    const QRectF tile(8, 6, tileWidth, tileHeight);
    QPainterPath shape;
    shape.addRoundedRect(tile, 6, 6);
    // The history icon stands both while loading and when no story came. A kept story that has
    // expired still shows its tile; only the title changes.
    if (!_story) {
        paintIcon(painter, storyRefHistoryIcon, QRectF(tile.center().x() - 10, tile.center().y() - 10, 20, 20), 20,
                  skin.subtext);
    } else if (_story->kind() == "text") {
        painter.fillPath(shape, _story->bg() == 0 ? skin.panel : QColor::fromRgba(_story->bg()));
    } else if (_thumbnail) {
        painter.save();
        painter.setClipPath(shape);
        _thumbnail->paint(painter, tile, skin);
        painter.restore();
    }
    QFont font = this->font();
    font.setPixelSize(textPx(13));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    // White only reads on a dark own bubble; a light skin's own bubble is
    // light as its text colour expects.
    const bool onDarkBubble = _light && skin.mineBubble.lightnessF() < 0.5;
    painter.setPen(onDarkBubble ? QColor(Qt::white) : skin.text);
    // The text starts at 8 + 36 + 8 = 52. A card narrower than 60 gets a line of zero width
    // instead of a negative one.
    const QRectF line(tile.right() + 8, 0, std::max(0.0, width() - tile.right() - 16), height() - 4);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(title(), Qt::ElideRight, line.width()));
}

void StoryRefCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the card cancels the press.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

}  // namespace kestu
