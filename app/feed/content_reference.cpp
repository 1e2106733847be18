/*
 * Turns links of this server into kind-and-id references and back, opens what a reference names,
 * and shows it as a card. A card's start() drops the old pieces, raises its generation and either
 * embeds a post bubble or begins a load; the load hands its result to showStory() or showReview(),
 * which choose the visible state and build the child widgets. Sizing, layout, painting and taps
 * then all follow that one state, so it must change together with the pieces. Loads are coroutines
 * that can finish after the card has moved on, and a result whose generation no longer matches is
 * dropped. Review display is reached through hooks that may be empty.
 */
#include "app/feed/content_reference.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/desktop/share_out.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_screen.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/stories/story_thumbnail.h"
#include "app/stories/story_viewer.h"
#include "app/text/linkify.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "app/widgets/toast.h"
#include "kestu_profile.pb.h"

namespace kestu {

namespace {

constexpr Icon contentRefReviewIcon{0xe560};   // rate review
constexpr Icon contentRefStoriesIcon{0xea13};  // stories
constexpr Icon contentRefArticleIcon{0xef42};
constexpr Icon contentRefImageOutlineIcon{0xe3f4};

// Kind and id together identify content: post 7 and story 7 are different things although their
// ids match.
bool contentRefSameReference(const ContentReference& a, const ContentReference& b)
{
    return a.kind() == b.kind() && a.id() == b.id();
}

// Starts from the widget's own font so that the family is kept, and passes the pixel size through
// textPx. Measuring and painting must ask for the same size and weight, or the elided titles will
// not fit their boxes.
QFont contentRefFont(const QWidget* widget, int pixels, int weight = QFont::Normal)
{
    QFont font = widget->font();
    font.setPixelSize(textPx(pixels));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// A post opened over a story viewer: a page of its own above the viewer,
// with a bar to go back; Escape closes it too.
class ReferencePostPage : public QWidget {
public:
    // Shared by the layout, the painting and the back button's hit test, so the post always starts
    // exactly where the bar ends.
    static constexpr int barHeight = 48;

    ReferencePostPage(QWidget* window, PostListController& controller, const Post& post)
        : QWidget(window)
    {
        setObjectName(QStringLiteral("reference post page"));
        // close() therefore destroys the page, and openContentReference waits for that destruction
        // before it frees the list the page reads from.
        setAttribute(Qt::WA_DeleteOnClose);
        setAutoFillBackground(false);
        setFocusPolicy(Qt::StrongFocus);
        // Must exist before the page gets its size, because resizeEvent uses _screen without
        // checking it.
        _screen = new PostScreen(controller, post, 0, this);
        setGeometry(window->rect());
        // The page is a plain child outside any layout, so it learns of a new window size only by
        // watching the window's events.
        window->installEventFilter(this);
        show();
        raise();
        // Key presses go to the focused widget; without this Escape would not reach keyPressEvent
        // when the page has just opened.
        setFocus();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // The event is only observed; returning true would keep the window from handling its own
        // resize.
        return false;
    }

protected:
    void resizeEvent(QResizeEvent*) override { _screen->setGeometry(0, barHeight, width(), height() - barHeight); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        painter.fillRect(rect(), skin.main);
        painter.fillRect(QRect(0, 0, width(), barHeight), skin.barColor);
        paintIcon(painter, Icon{0xe5c4}, QRectF(12, 12, 24, 24), 24, skin.text, layoutDirection());
        QFont font = contentRefFont(this, 17, QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(skin.text);
        // Leaves 52 pixels free on both sides: on a page 400 wide the title box runs from 52 to
        // 348. The left 52 hold the arrow and are the same strip that mouseReleaseEvent treats as
        // the back button.
        painter.drawText(QRectF(52, 0, width() - 104, barHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         appStrings().shellPostTitle());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->position().y() < barHeight && event->position().x() < 52)
            close();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    PostScreen* _screen = nullptr;
};

}  // namespace

// The kind is stored as given. An unknown one is accepted here and later gets the neutral row in a
// card and the "unavailable" message on opening.
ContentReference contentReference(const QString& kind, std::uint64_t id)
{
    ContentReference reference;
    reference.set_kind(kind.toStdString());
    reference.set_id(id);
    return reference;
}

std::optional<ContentReference> referenceFromLink(const QString& text)
{
    // The parser is told through the callback which hosts count as this server, so a link of the
    // same shape on another host yields nothing.
    const std::optional<OwnContentLink> own =
        ownContentIn(text, [](const QString& host) { return ServerConfig::isOwnHost(host); });
    if (!own)
        return std::nullopt;
    return contentReference(own->kind, std::uint64_t(own->id));
}

QString referenceLabel(const AppLocalizations& strings, const ContentReference& reference)
{
    if (reference.kind() == "story")
        return strings.storyCardTitle();
    if (reference.kind() == "review")
        return strings.profileReviews();
    return strings.repostOpenPost();
}

QString referenceLink(const ContentReference& reference)
{
    const QString post = postShareLink(std::int64_t(reference.id()));
    if (reference.kind() == "post")
        return post;
    // Only the path is replaced, so scheme and host stay those of the post link. A story with id 7
    // gets the path "/story/7".
    QUrl url(post);
    url.setPath(QStringLiteral("/") + QString::fromStdString(reference.kind()) + QStringLiteral("/") +
                QString::number(reference.id()));
    return url.toString();
}

std::optional<ContentReference> embeddedStoryReference(const Story& story)
{
    // Checked first because only a text story without a sticker can stand for other content; any
    // other story is shown as itself.
    if (story.kind() != "text" || story.has_link_sticker())
        return std::nullopt;
    const QString link = QString::fromStdString(story.link());
    std::optional<ContentReference> reference = referenceFromLink(link);
    if (!reference)
        return std::nullopt;
    const QString text = QString::fromStdString(story.text());
    // With no text, or with the mark in the link's fragment, the link alone decides and the
    // wording does not matter.
    if (text.isEmpty() || QUrl(link).fragment() == QLatin1String(kRepostFragment))
        return reference;
    // The label was written in the language of whoever made the story, which need not be the
    // reader's, so every supported language is compared. Text that matches none is the author's
    // own, and the story is then shown as a normal one.
    for (const Locale& locale : AppLocalizations::supportedLocales())
        if (text == referenceLabel(lookupAppLocalizations(locale), *reference))
            return reference;
    return std::nullopt;
}

// One instance for the whole program, created on first use with empty hooks. Callers here test a
// hook before calling it, since calling an empty std::function throws.
ContentReferenceHooks& contentReferenceHooks()
{
    static ContentReferenceHooks hooks;
    return hooks;
}

// Each kind fetches its content, opens it and returns. Whatever falls through, be it an unknown
// kind, an empty answer or an exception, ends at the message at the bottom. Where a view is
// awaited, the task finishes only after that view has gone.
QCoro::Task<void> openContentReference(QWidget* context, ContentReference reference, bool overStory,
                                       ApiService* given)
{
    // The context can be destroyed during any wait, so this pointer is tested after each fetch
    // before a window is opened on it or a message shown.
    QPointer<QWidget> alive(context);
    ApiService& api = given ? *given : session().api();
    try {
        if (reference.kind() == "post") {
            auto asking = api::getPost(api, reference.id());
            std::optional<Post> post = co_await asking;
            if (!alive)
                co_return;
            if (post && post->id() != 0) {
                if (!overStory) {
                    // Outside a story viewer the post is handed over as a request, and the task
                    // ends without waiting for the post to close.
                    requestOpenPost(*post);
                    co_return;
                }
                // A list of just this post, freed once its page has gone.
                auto* controller = new PostListController(api);
                controller->setPosts({*post});
                auto* page = new ReferencePostPage(alive->window(), *controller, *post);
                Completer<bool> closed;
                // The page refers to the list, so the list has to live longer. It has no parent
                // and is released only after the page's destroyed signal has resumed this
                // coroutine.
                QObject::connect(page, &QObject::destroyed, controller, [closed] { closed.complete(true); });
                Future<bool> closing = closed.future();
                co_await closing;
                controller->deleteLater();
                co_return;
            }
        } else if (reference.kind() == "story") {
            auto asking = api::story(api, reference.id());
            const StoryResponse answer = co_await asking;
            if (!alive)
                co_return;
            if (answer.ok() && answer.has_story()) {
                // Finishes when that viewer has closed, so that a viewer it
                // was opened from stays still until then.
                StoryPlayer* player = openStory(alive, answer.story());
                // Without a player there is nothing that could ever complete the wait, so the task
                // ends at once.
                if (player) {
                    Completer<bool> closed;
                    QObject::connect(player, &QObject::destroyed, [closed] { closed.complete(true); });
                    Future<bool> closing = closed.future();
                    co_await closing;
                }
                co_return;
            }
        } else if (reference.kind() == "review") {
            auto asking = api::workReview(api, reference.id());
            const std::optional<WorkReview> review = co_await asking;
            if (!alive)
                co_return;
            if (review) {
                // With no hook installed the task ends quietly: the review was found, so calling
                // it unavailable would be false.
                if (contentReferenceHooks().showReview) {
                    auto showing = contentReferenceHooks().showReview(alive, *review);
                    co_await showing;
                }
                co_return;
            }
        }
    } catch (...) {
        if (!alive)
            co_return;
    }
    if (alive)
        showAppToast(appStrings().repostUnavailable());
}

// --- ContentReferenceCard ---

ContentReferenceCard::ContentReferenceCard(ApiService& api, ContentReference reference, bool compact, int depth,
                                           std::function<void()> onOpen, QWidget* parent)
    : ReferenceView(parent)
    , _api(api)
    , _reference(std::move(reference))
    , _compact(compact)
    , _depth(depth)
    , _onOpen(std::move(onOpen))
{
    // Comes last because it reads the members set above and may launch a load straight away.
    start();
}

ContentReferenceCard::~ContentReferenceCard() = default;

void ContentReferenceCard::setReference(const ContentReference& reference)
{
    // Keeps an unchanged reference from discarding what is already loaded and fetching it again.
    if (contentRefSameReference(reference, _reference))
        return;
    _reference = reference;
    start();
    Q_EMIT contentChanged();
}

// Deletion is deferred because a piece may still be running the code that led here; hiding it
// takes it off the screen meanwhile. The pointers are cleared at once, so child() and place()
// cannot reach a piece that is on its way out.
void ContentReferenceCard::clearPieces()
{
    for (QWidget* piece : {static_cast<QWidget*>(_postBubble), static_cast<QWidget*>(_nested),
                           static_cast<QWidget*>(_preview), static_cast<QWidget*>(_credit), _reviewBody})
        if (piece) {
            piece->hide();
            piece->deleteLater();
        }
    _postBubble = nullptr;
    _nested = nullptr;
    _preview = nullptr;
    _credit = nullptr;
    _reviewBody = nullptr;
}

void ContentReferenceCard::start()
{
    clearPieces();
    // Must precede the loads below: they carry the new number, and a load still running for the
    // previous reference no longer matches it.
    ++_generation;
    _story.reset();
    _review.reset();
    _authorName.reset();
    _authorAvatar = 0;
    if (_reference.kind() == "post") {
        _shown = Shown::post;
        _postBubble = new PostRefBubble(_api, _reference.id(), _onOpen, _depth, this);
        _postBubble->show();
        follow(_postBubble);
    } else if (_reference.kind() == "story") {
        _shown = Shown::storyWaiting;
        _label = appStrings().storyCardTitle();
        runLogged(loadStory(_generation), QStringLiteral("story reference"));
    } else {
        // Reviews and unknown kinds both start as the neutral row. loadReview fetches only for a
        // review, so an unknown kind simply settles on the row again.
        _shown = Shown::row;
        _label = referenceLabel(appStrings(), _reference);
        runLogged(loadReview(_generation), QStringLiteral("review reference"));
    }
    // A post bubble handles its own area and a waiting story cannot be opened yet; only the row
    // invites a click at this point.
    setCursor(_shown == Shown::post || _shown == Shown::storyWaiting ? Qt::ArrowCursor : Qt::PointingHandCursor);
    place();
    updateGeometry();
    update();
}

QCoro::Task<void> ContentReferenceCard::loadStory(std::uint64_t generation)
{
    QPointer<ContentReferenceCard> self(this);
    // Remembers which account asked. If it changes during a wait, the story is discarded and the
    // card shows it as gone.
    const int account = session().generation.value();
    std::optional<Story> story;
    std::optional<Profile> author;
    try {
        auto asking = api::story(_api, _reference.id());
        const StoryResponse answer = co_await asking;
        if (answer.ok() && answer.has_story() && session().generation.value() == account) {
            story = answer.story();
            // The profile only supplies the credit's name and picture, so its failure has a try of
            // its own and does not cost the story. showStory then uses the general story title as
            // the name.
            try {
                auto profiling = api::profile(_api, QStringLiteral("user"), story->author_id());
                author = co_await profiling;
            } catch (...) {
                author.reset();
            }
            // A reply for an account that has gone meanwhile shows nothing.
            if (session().generation.value() != account)
                story.reset();
        }
    } catch (...) {
        story.reset();
    }
    // The card may have been destroyed or given another reference while waiting; in both cases the
    // result belongs to nobody.
    if (!self || self->_generation != generation)
        co_return;
    self->_story = std::move(story);
    if (author) {
        self->_authorName = QString::fromStdString(author->title());
        self->_authorAvatar = author->avatar_id();
    }
    self->showStory();
}

void ContentReferenceCard::showLoadedStory(std::optional<Story> story, const QString& authorName,
                                           std::uint64_t avatarId)
{
    // Makes a load still on its way fail its generation check, so it cannot overwrite the story
    // given here.
    ++_generation;
    _story = std::move(story);
    _authorName = authorName;
    _authorAvatar = avatarId;
    showStory();
}

void ContentReferenceCard::showStory()
{
    clearPieces();
    const std::int64_t now = clock().nowMs();
    // The expiry is in seconds and the clock in milliseconds. An expiry of 1000 becomes 1000000,
    // and a story is gone from exactly that millisecond on. A story that was not found takes the
    // same path.
    if (!_story || _story->expires_at() * 1000 <= now) {
        _shown = Shown::storyGone;
        _label = appStrings().storyCardGone();
        setCursor(Qt::ArrowCursor);
    } else {
        const Story story = *_story;
        // Cards at depths 0 to 3 may still nest, so a chain from depth 0 ends with a plain preview
        // at depth 4. Without the limit, stories that link to each other would build cards
        // endlessly.
        const std::optional<ContentReference> nested =
            _depth > maxDepth ? std::nullopt : embeddedStoryReference(story);
        const QString name = _authorName && !_authorName->isEmpty() ? *_authorName : appStrings().storyCardTitle();
        _credit = new ReferenceCredit(name, _authorAvatar, !nested);
        auto tapAction = [this] { tap(); };
        if (!nested) {
            _shown = Shown::storyPreview;
            QWidget* picture = nullptr;
            if (story.kind() == "text") {
                // The story's own text on its colour.
                class StoryTextPicture : public QWidget {
                public:
                    StoryTextPicture(QString text, std::uint32_t bg)
                        : _text(std::move(text))
                        , _bg(bg)
                    {
                    }

                protected:
                    void paintEvent(QPaintEvent*) override
                    {
                        QPainter painter(this);
                        // A colour of zero would be fully transparent when read as RGBA, so it is
                        // painted black, which also keeps the white text readable.
                        painter.fillRect(rect(), _bg == 0 ? QColor(Qt::black) : QColor::fromRgba(_bg));
                        QFont font = this->font();
                        font.setPixelSize(textPx(15));
                        font.setWeight(QFont::DemiBold);
                        const QFontMetricsF metrics(font);
                        QTextLayout layout(_text, font);
                        QTextOption option(Qt::AlignHCenter);
                        // Breaks between words where possible but inside a word that is wider than
                        // the line, such as a long link.
                        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                        layout.setTextOption(option);
                        layout.beginLayout();
                        QStringList lines;
                        const double inner = width() - 24.0;
                        for (;;) {
                            QTextLine line = layout.createLine();
                            if (!line.isValid())
                                break;
                            line.setLineWidth(inner);
                            // Four finished lines mean this is the fifth and last. If text remains
                            // beyond it, the whole rest is joined with an ellipsis and cut to the
                            // width, so the reader sees that something is missing; otherwise the
                            // rest fits and is only trimmed.
                            if (lines.size() == 4) {
                                const bool more = line.textStart() + line.textLength() < _text.size();
                                lines << (more ? metrics.elidedText(_text.mid(line.textStart()).simplified() +
                                                                        QStringLiteral(" …"),
                                                                    Qt::ElideRight, inner)
                                               : _text.mid(line.textStart()).trimmed());
                                break;
                            }
                            lines << _text.mid(line.textStart(), line.textLength()).trimmed();
                        }
                        layout.endLayout();
                        painter.setFont(font);
                        painter.setPen(Qt::white);
                        // Centres the block vertically: three lines of 20 in a height of 100 start
                        // at 20.
                        double y = (height() - lines.size() * metrics.lineSpacing()) / 2;
                        for (const QString& line : lines) {
                            painter.drawText(QRectF(12, y, inner, metrics.lineSpacing()), Qt::AlignCenter, line);
                            y += metrics.lineSpacing();
                        }
                    }

                private:
                    QString _text;
                    std::uint32_t _bg;
                };
                picture = new StoryTextPicture(QString::fromStdString(story.text()), story.bg());
            } else {
                auto* thumbnail = new StoryThumbnailWidget(
                    story, 260, [](QPainter& painter, const QRectF& box, const KestuSkin&) {
                        paintIcon(painter, contentRefImageOutlineIcon,
                                  QRectF(box.center().x() - 20, box.center().y() - 20, 40, 40), 40,
                                  QColor(255, 255, 255, 160));
                    });
                // A thumbnail can change after the card was built, so the card repaints and tells
                // its holder that the content may need a new layout.
                connect(&thumbnail->thumbnail(), &StoryThumbnail::changed, this, [this] {
                    update();
                    Q_EMIT contentChanged();
                });
                picture = thumbnail;
            }
            _preview = new VerticalReferencePreview(_credit, tapAction, picture, story.kind() == "video", 0.5625,
                                                    QString(), this);
            _preview->show();
            follow(_preview);
        } else {
            _shown = Shown::storyNested;
            // The credit was created without a parent. Giving it one hides it, as Qt does on every
            // change of parent, hence the show() that follows.
            _credit->setParent(this);
            _credit->show();
            follow(_credit);
            _nested = new ContentReferenceCard(_api, *nested, true, _depth + 1, _onOpen, this);
            // Clicks on the inner card pass to this one, so a tap anywhere opens the outer story
            // and not the content inside it.
            _nested->setAttribute(Qt::WA_TransparentForMouseEvents);
            _nested->show();
            follow(_nested);
        }
        setCursor(Qt::PointingHandCursor);
    }
    place();
    updateGeometry();
    update();
    Q_EMIT contentChanged();
}

// A failed or empty answer leaves no review, which showReview turns into the neutral row. It also
// serves as a refresh after viewing, where the present body stays visible until the answer
// arrives.
QCoro::Task<void> ContentReferenceCard::loadReview(std::uint64_t generation)
{
    QPointer<ContentReferenceCard> self(this);
    std::optional<WorkReview> review;
    if (_reference.kind() == "review") {
        try {
            auto asking = api::workReview(_api, _reference.id());
            review = co_await asking;
        } catch (...) {
            review.reset();
        }
    }
    if (!self || self->_generation != generation)
        co_return;
    self->_review = std::move(review);
    self->showReview();
}

void ContentReferenceCard::showReview()
{
    clearPieces();
    // The hook may be missing or may return null; both lead to the row below.
    if (_review && contentReferenceHooks().reviewBody) {
        // The body keeps this callback, so it holds a guarded pointer and does nothing once the
        // card is gone.
        QPointer<ContentReferenceCard> self(this);
        _reviewBody = contentReferenceHooks().reviewBody(*_review, _compact, [self] {
            if (self)
                runLogged(self->open(), QStringLiteral("opening a reference"));
        }, this);
    }
    if (_reviewBody) {
        _shown = Shown::review;
        _reviewBody->show();
        // The hook may return any widget, but only a ReferenceView can be followed for changes of
        // its content.
        if (auto* view = qobject_cast<ReferenceView*>(_reviewBody))
            follow(view);
    } else {
        _shown = Shown::row;
        _label = referenceLabel(appStrings(), _reference);
    }
    place();
    updateGeometry();
    update();
    Q_EMIT contentChanged();
}

QCoro::Task<void> ContentReferenceCard::open()
{
    // The replacement takes over completely. Nothing of the card is touched after the call, so it
    // may even destroy the card.
    if (_onOpen) {
        _onOpen();
        co_return;
    }
    QPointer<ContentReferenceCard> self(this);
    auto opening = openContentReference(context(), _reference, false, &_api);
    co_await opening;
    // Likes changed in the review view show when it comes back.
    if (self && self->_reference.kind() == "review")
        runLogged(self->loadReview(self->_generation), QStringLiteral("review reference"));
}

// Uses the story already loaded, so a preview opens without a second request, unlike open(), which
// fetches by id.
void ContentReferenceCard::openStoryNow()
{
    if (_onOpen) {
        _onOpen();
        return;
    }
    if (_story)
        openStory(context(), *_story);
}

void ContentReferenceCard::tap()
{
    // States not listed do nothing here: a waiting or expired story has nothing to open, and a
    // review body opens through the callback it was given.
    switch (_shown) {
    case Shown::storyPreview:
    case Shown::storyNested:
        openStoryNow();
        return;
    case Shown::row:
        runLogged(open(), QStringLiteral("opening a reference"));
        return;
    case Shown::post:
        if (_postBubble)
            _postBubble->tap();
        return;
    default:
        return;
    }
}

// The single piece that fills the card. A nested story is left out because it has two pieces,
// credit and inner card, which the size and layout code handle separately; the painted states have
// none.
QWidget* ContentReferenceCard::child() const
{
    if (_postBubble)
        return _postBubble;
    if (_preview)
        return _preview;
    return _reviewBody;
}

QSize ContentReferenceCard::sizeHint() const
{
    if (QWidget* shown = child())
        return shown->sizeHint();
    if (_shown == Shown::storyNested)
        return {300, heightForWidth(300)};
    const QFontMetrics metrics(contentRefFont(this, 14, QFont::DemiBold));
    if (_shown == Shown::row)
        return {std::min(300, 12 + 22 + 10 + metrics.horizontalAdvance(_label) + 10 + 20 + 12), 48};
    return {metrics.horizontalAdvance(_label) + 4, 24};
}

// Has to agree with place(): the same margins of 10, the gap of 8 and an inner width 20 smaller.
// If one changes alone, the inner card is cut off or leaves a gap.
int ContentReferenceCard::heightForWidth(int width) const
{
    if (QWidget* shown = child())
        return shown->hasHeightForWidth() ? shown->heightForWidth(width) : shown->sizeHint().height();
    if (_shown == Shown::storyNested)
        return 10 + ReferenceCredit::avatarSize + 8 + (_nested ? _nested->heightForWidth(width - 20) : 40) + 10;
    return _shown == Shown::row ? 48 : 24;
}

void ContentReferenceCard::place()
{
    const int w = width();
    if (QWidget* shown = child()) {
        // The piece never gets wider than it asks for: a hint of 240 in a card of 300 gives 240,
        // in a card of 200 it gives 200. A hint without a positive width takes the full card.
        const int cw = std::min(w, shown->sizeHint().width() > 0 ? std::max(shown->sizeHint().width(), 1) : w);
        const int h = shown->hasHeightForWidth() ? shown->heightForWidth(cw) : shown->sizeHint().height();
        shown->setGeometry(0, 0, cw, h);
        if (auto* view = qobject_cast<ReferenceView*>(shown))
            view->place();
    }
    if (_shown == Shown::storyNested) {
        if (_credit)
            _credit->setGeometry(10, 10, std::max(0, w - 20), ReferenceCredit::avatarSize);
        if (_nested) {
            const int top = 10 + ReferenceCredit::avatarSize + 8;
            _nested->setGeometry(10, top, std::max(0, w - 20), _nested->heightForWidth(w - 20));
            // Passes the layout on to the deeper levels in the same call, after the inner card has
            // its new size.
            _nested->place();
        }
    }
}

void ContentReferenceCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    switch (_shown) {
    case Shown::storyWaiting:
    case Shown::storyGone:
        painter.setPen(skin.subtext);
        painter.setFont(contentRefFont(this, 13));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, _label);
        return;
    // Only the background is drawn here; the credit and the inner card paint themselves on top of
    // it.
    case Shown::storyNested: {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 14, 14);
        painter.fillPath(shape, skin.panel);
        return;
    }
    case Shown::row: {
        // Limited to the hinted width so that the row stays a compact pill when the card is given
        // more room.
        const QRectF box(0, 0, std::min(width(), sizeHint().width()), 48);
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        painter.fillPath(shape, skin.panel);
        const Icon icon = _reference.kind() == "review" ? contentRefReviewIcon
                          : _reference.kind() == "story" ? contentRefStoriesIcon
                                                         : contentRefArticleIcon;
        paintIcon(painter, icon, QRectF(12, 13, 22, 22), 22, skin.accentText);
        const QFont font = contentRefFont(this, 14, QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(skin.text);
        // Starts after the icon at 44 and keeps 34 free for the arrow. In a row of 186 that leaves
        // 108, enough for the label of 100 it was sized for.
        const QRectF title(44, 0, box.width() - 44 - 34, 48);
        painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(font).elidedText(_label, Qt::ElideRight, title.width()));
        paintIcon(painter, Icon{0xe5cc}, QRectF(box.right() - 30, 14, 20, 20), 20, skin.subtext, layoutDirection());
        return;
    }
    default:
        return;
    }
}

void ContentReferenceCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the card cancels the tap, as with an ordinary button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

}  // namespace kestu
