/*
 * Shows a person's reviews as a short strip of tiles, with a sheet for the full list. The
 * section's _reviews drives what is visible: unset means loading, empty shows a notice, and
 * anything else shows the strip. load and showList replace the list and rebuild the tiles, with a
 * generation counter so that the latest request wins. A tile opens the review view, and the "All"
 * sheet returns a picked review that is opened the same way. After viewing or writing, the section
 * loads again from the server instead of patching its list.
 */
#include "app/reviews/reviews_section.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/reviews/review_editor.h"
#include "app/reviews/review_kinds.h"
#include "app/reviews/review_poster.h"
#include "app/reviews/review_view.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/pressable.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// The strip height covers one tile: the poster's 114, the 6 of spacing under it, and 33 for the
// title.
constexpr int reviewsStripHeight = 153;
constexpr int reviewsPosterHeight = 114;

// The poster in its score frame, with the badge and the heart on top.
class ReviewTileFace : public QWidget {
public:
    // The review is copied because paintEvent needs its score long after the caller's object may
    // have gone.
    ReviewTileFace(const WorkReview& review, QWidget* parent)
        : QWidget(parent)
        , _review(review)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* poster = new ReviewPoster(review, 6, 34, this);
        // Neither face nor poster takes the mouse, so a press on the picture reaches the tile,
        // which handles the tap.
        poster->setAttribute(Qt::WA_TransparentForMouseEvents);
        _poster = poster;
    }

protected:
    // The poster is inset by 2 on each side. paintEvent fills the whole face with the score colour
    // and the poster covers the middle, which leaves a ring 2 wide as the frame.
    void resizeEvent(QResizeEvent*) override { _poster->setGeometry(rect().adjusted(2, 2, -2, -2)); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int steps = reviewScoreSteps(_review);
        painter.setPen(Qt::NoPen);
        painter.setBrush(reviewScoreColor(steps));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    WorkReview _review;
    QWidget* _poster;
};

// The badge and the heart drawn over the poster.
class ReviewTileMarks : public QWidget {
public:
    // A widget of its own, because children are drawn over their parent: painted by the face, the
    // marks would be hidden under the poster.
    ReviewTileMarks(const WorkReview& review, QWidget* parent)
        : QWidget(parent)
        , _review(review)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int steps = reviewScoreSteps(_review);
        QFont font = painter.font();
        font.setPixelSize(textPx(9));
        font.setBold(true);
        painter.setFont(font);
        const QString label = reviewScoreLabel(steps);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(label);
        // The badge holds 5 of padding, the text, a gap of 1, and 14 for the star and its margin.
        // A label 20 wide gives a badge of 40.
        const double badgeWidth = textWidth + 5 + 1 + 14;
        const QRectF badge(width() - 6 - badgeWidth, 6, badgeWidth, 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(reviewScoreColor(steps));
        painter.drawRoundedRect(badge, 8, 8);
        painter.setPen(Qt::white);
        painter.drawText(badge.adjusted(5, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
        paintIcon(painter, ReviewIcons::star, QRectF(badge.right() - 13, badge.top(), 10, badge.height()), 10,
                  Qt::white);
        // The heart stands below the badge when the tile is too narrow for both.
        if (_review.loved()) {
            // The heart spans 6 to 22 and wants 2 more before the badge. On a face 80 wide a badge
            // of 40 starts at 34, so they share a row; a badge of 52 starts at 22, and the heart
            // drops to y = 6 + 16 + 4 = 26.
            const bool room = badge.left() >= 6 + 16 + 2;
            paintIcon(painter, ReviewIcons::favorite, QRectF(6, room ? 6 : badge.bottom() + 4, 16, 16), 14, reviewHeart);
        }
    }

private:
    WorkReview _review;
};

// Declared ahead because showAll calls it, while its definition needs the sheet class further
// down.
QCoro::Task<std::optional<WorkReview>> reviewsPickFromAll(QWidget* context, std::uint64_t userId,
                                                          std::vector<WorkReview> shown);

}  // namespace

// --- a tile ---

ReviewTile::ReviewTile(const WorkReview& review, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent)
    , _review(review)
    , _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("reviewTile"));
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* face = new ReviewTileFace(review, this);
    face->setFixedHeight(reviewsPosterHeight);
    column->addWidget(face);
    // Made after the face has created its poster, so it is the later sibling and is stacked on
    // top.
    auto* marks = new ReviewTileMarks(review, face);
    // The face has no layout to place the marks, so they get its full size by hand: the tile is
    // fixed at tileWidth and has no margins.
    marks->setGeometry(0, 0, tileWidth, reviewsPosterHeight);
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("reviewTileTitle"));
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font = title->font();
    font.setPixelSize(textPx(12));
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    const QFontMetrics metrics(font);
    // At most two lines, the second cut with an ellipsis.
    const QString text = QString::fromStdString(review.title());
    QString shown = text;
    // The text is measured wrapped at the tile's width in a box far taller than needed, so the
    // height tells how many lines it takes. A title of two lines or fewer is kept whole.
    if (metrics.boundingRect(QRect(0, 0, tileWidth, 1000), Qt::TextWordWrap, text).height() > 2 * metrics.lineSpacing()) {
        int cut = int(text.size());
        // Drops one character at a time and measures with the ellipsis included, since the
        // ellipsis itself can push the text onto a third line. The loop stops at 0 at the latest.
        while (cut > 0 && metrics.boundingRect(QRect(0, 0, tileWidth, 1000), Qt::TextWordWrap,
                                               text.left(cut) + QStringLiteral("…"))
                                  .height() > 2 * metrics.lineSpacing())
            --cut;
        // Trimming removes a blank left at the cut, so the ellipsis follows the last word
        // directly.
        shown = text.left(cut).trimmed() + QStringLiteral("…");
    }
    title->setText(shown);
    // The tooltip keeps the full title, the one place on the tile where a shortened one can be
    // read.
    title->setToolTip(text);
    followSkinStyle(title, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; background: transparent;").arg(skin.text.name());
    });
    title->setMaximumHeight(2 * metrics.lineSpacing() + 2);
    column->addWidget(title);
    column->addStretch(1);
    setFixedWidth(tileWidth);
}

// The callback may be empty; the tile then ignores taps.
void ReviewTile::tap()
{
    if (_onTap)
        _onTap();
}

void ReviewTile::mouseReleaseEvent(QMouseEvent* event)
{
    // The release has to land inside the tile, so dragging off it before letting go cancels the
    // tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

// --- the section ---

ReviewsSection::ReviewsSection(std::uint64_t userId, bool canWrite, QWidget* parent, bool loadNow)
    : QWidget(parent)
    , _userId(userId)
    , _canWrite(canWrite)
{
    setObjectName(QStringLiteral("reviewsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(textPx(17));
    titleFont.setBold(true);
    title->setFont(titleFont);
    followSkinStyle(title, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; background: transparent;").arg(skin.text.name());
    });
    header->addWidget(title, 1);
    auto* all = new LabelButton(QString(), 14, QFont::DemiBold, QSize(0, 30), 8, this);
    all->setObjectName(QStringLiteral("reviewsAll"));
    onSkinChange(all, [all] { all->setColor(skinOf(all).accent); });
    all->setOnTap([this] { showAll(); });
    _all = all;
    header->addWidget(_all);
    auto* add = new IconButton(Icons::add, 22, this);
    add->setObjectName(QStringLiteral("reviewsWrite"));

    add->setOnTap([this] { write(); });
    // Set once here; rebuild does not touch this button, so the right to write does not depend on
    // the list.
    add->setVisible(_canWrite);
    _add = add;
    header->addWidget(_add);
    column->addLayout(header);

    auto* progress = new QProgressBar(this);
    // A range of 0 to 0 makes the bar a busy indicator without a percentage, as the progress of
    // the request is not known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(3);
    _progress = progress;
    column->addWidget(_progress);
    _none = new QLabel(this);
    _none->setObjectName(QStringLiteral("reviewsNone"));
    followSkinStyle(_none, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; background: transparent;").arg(skin.subtext.name());
    });
    column->addWidget(_none);
    // The labels are created without text and this callback fills them, so a new label needs a
    // line here as well. The captured widgets are children of the section, which is also the
    // callback's context.
    onLanguageChange(this, [title, all, add, this] {
        title->setText(appStrings().profileReviews());
        all->setLabel(appStrings().reviewShowAll());
        add->setToolTip(appStrings().reviewWrite());
        _none->setText(appStrings().reviewNone());
    });
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setFixedHeight(reviewsStripHeight + 12);
    scroller->setWidgetResizable(true);
    // No style sheet: a widget with one keeps the palette it was polished with.
    scroller->setAutoFillBackground(false);
    scroller->viewport()->setAutoFillBackground(false);
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("reviewsStrip"));
    _tiles = new QHBoxLayout(strip);
    _tiles->setContentsMargins(0, 0, 0, 0);
    _tiles->setSpacing(8);
    scroller->setWidget(strip);
    scroller->viewport()->setAutoFillBackground(false);
    strip->setAutoFillBackground(false);
    _strip = scroller;
    column->addWidget(_strip);
    // Run before any loading so that the section starts in a defined state: no list yet, hence the
    // busy bar and no strip. With loadNow false it stays so until showList or reload is called.
    rebuild();
    if (loadNow)
        reload();
}

// Shows a list the caller already has, without a request and without emitting loaded.
void ReviewsSection::showList(std::vector<WorkReview> reviews)
{
    // Makes a load still under way stale, so its late reply cannot replace the list given here.
    ++_generation;
    _reviews = std::move(reviews);
    rebuild();
}

// Counts the tiles in the strip, not the reviews: 0 while the list is unset, and at most
// stripLimit however long the list from showList is.
int ReviewsSection::tileCount() const
{
    return _reviews ? std::clamp(int(_reviews->size()), 0, stripLimit) : 0;
}

// isHidden reports the button's own state. isVisible would also be false while the section or its
// window is not shown yet.
bool ReviewsSection::showAllShown() const { return !_all->isHidden(); }
bool ReviewsSection::writeShown() const { return !_add->isHidden(); }

void ReviewsSection::reload() { runLogged(load(), QStringLiteral("reviews section")); }

// Fetches up to stripLimit reviews and swaps them in. The old tiles stay up until the reply comes,
// so a reload does not flash the busy bar.
QCoro::Task<void> ReviewsSection::load()
{
    QPointer<ReviewsSection> self(this);
    // Taken before the request, so of two overlapping loads the later one wins whichever reply
    // comes first.
    const int generation = ++_generation;
    std::vector<WorkReview> found;
    try {
        auto asking = api::workReviews(session().api(), _userId, stripLimit);
        found = co_await asking;
    } catch (...) {
        // A failure ends as an empty list, so the section then shows the same notice as for
        // someone without reviews.
        found.clear();
    }
    if (!self || generation != _generation)
        co_return;
    _reviews = std::move(found);
    rebuild();
    // Emitted for an accepted reply, a failed request included, but not for one dropped as stale.
    emit loaded();
}

// Brings the section in line with _reviews: the visibility of its parts first, then the tiles.
void ReviewsSection::rebuild()
{
    while (QLayoutItem* item = _tiles->takeAt(0)) {
        // The trailing stretch has no widget; deleting the null pointer does nothing.
        delete item->widget();
        delete item;
    }
    const bool loading = !_reviews.has_value();
    const bool empty = _reviews && _reviews->empty();
    _progress->setVisible(loading);
    _none->setVisible(empty);
    _strip->setVisible(!loading && !empty);
    // The button appears for any list that is not empty, even when the strip already shows
    // everything in it.
    _all->setVisible(_reviews && !_reviews->empty());
    if (!_reviews)
        return;
    for (int i = 0; i < tileCount(); ++i) {
        // Each tile's callback keeps its own copy, because a reload replaces _reviews.
        const WorkReview review = (*_reviews)[std::size_t(i)];
        // The tile starts under the scroll area, and adding it to the layout moves it to the strip
        // widget inside.
        auto* tile = new ReviewTile(review, [this, review] { open(review); }, _strip);
        _tiles->addWidget(tile, 0, Qt::AlignTop);
    }
    _tiles->addStretch(1);
}

// Opens the review and loads the list again once the sheet has closed, whether or not something
// changed; the copy that showReview returns is not used.
void ReviewsSection::open(const WorkReview& review)
{
    runLogged(
        [](QPointer<ReviewsSection> self, WorkReview shown) -> QCoro::Task<void> {
            if (!self)
                co_return;
            auto showing = showReview(self, shown);
            co_await showing;
            // Likes, edits and deletions made in the view show here.
            if (self)
                self->reload();
        }(this, review),
        QStringLiteral("reviews section open"));
}

void ReviewsSection::write()
{
    runLogged(
        [](QPointer<ReviewsSection> self) -> QCoro::Task<void> {
            if (!self)
                co_return;
            auto writing = showReviewEditor(self);
            std::optional<WorkReview> saved = co_await writing;
            // A cancelled editor returns nothing, so the list is loaded again just for a saved
            // review.
            if (saved && self)
                self->reload();
        }(this),
        QStringLiteral("reviews section write"));
}

// Does nothing while loading or with an empty list. Otherwise the strip's list goes along as the
// sheet's first content, so it does not open blank.
void ReviewsSection::showAll()
{
    if (!_reviews || _reviews->empty())
        return;
    runLogged(
        [](QPointer<ReviewsSection> self, std::uint64_t userId, std::vector<WorkReview> shown) -> QCoro::Task<void> {
            if (!self)
                co_return;
            auto picking = reviewsPickFromAll(self, userId, std::move(shown));
            std::optional<WorkReview> picked = co_await picking;
            // The review opens after the picker has answered, and through open, so the strip is
            // loaded again when that view closes too.
            if (picked && self)
                self->open(*picked);
        }(this, _userId, *_reviews),
        QStringLiteral("reviews section all"));
}

// --- the "All" sheet ---

namespace {

class ReviewsAllSheet : public WindowModal {
public:
    // Filled before it opens, with whatever list the caller has; showReviews can replace the
    // content later while the sheet is up.
    ReviewsAllSheet(QWidget* window, std::vector<WorkReview> shown)
        : WindowModal(window, {true, 720, 22}, -1)
    {
        setObjectName(QStringLiteral("reviewsAllSheet"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(16, 16, 16, 8);
        auto* title = new QLabel(appStrings().profileReviews(), card());
        QFont font = title->font();
        font.setPixelSize(textPx(17));
        font.setBold(true);
        title->setFont(font);
        followSkinStyle(title, [](const KestuSkin& skin) {
            return QStringLiteral("color: %1; background: transparent;").arg(skin.text.name());
        });
        column->addWidget(title);
        auto* scroller = new QScrollArea(card());
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidgetResizable(true);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // No style sheet: a widget with one keeps the palette it was polished with.
        scroller->setAutoFillBackground(false);
        _grid = new QWidget;
        _grid->setAutoFillBackground(false);
        scroller->setWidget(_grid);
        scroller->viewport()->setAutoFillBackground(false);
        column->addWidget(scroller);
        card()->setFixedHeight(int(window->height() * 0.5));
        showReviews(std::move(shown));
        open();
    }

    // Replaces the list and its tiles together. A tile answers with its index alone, so an old
    // tile left over a new list would pick the wrong review.
    void showReviews(std::vector<WorkReview> reviews)
    {
        _reviews = std::move(reviews);
        // A widget holds one layout at a time, so the old grid has to go before the new one can be
        // installed.
        delete _grid->layout();
        for (QObject* child : _grid->children())
            delete child;
        auto* grid = new QGridLayout(_grid);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(12);
        // At most 130 across per tile.
        const int width = std::max(1, card()->width() - 32);
        // Rounds width / 140 up, 140 being a tile of 130 plus the gap of 10. A card 720 wide
        // leaves 688, and (688 + 139) / 140 gives 5 columns.
        const int columns = std::max(1, (width + 10 + 129) / (130 + 10));
        for (std::size_t i = 0; i < _reviews.size(); ++i) {
            const int index = int(i);
            auto* tile = new ReviewTile(_reviews[i], [this, index] { answer(index); }, _grid);
            grid->addWidget(tile, index / columns, index % columns, Qt::AlignTop | Qt::AlignHCenter);
        }
        // An empty row below the last tile takes the spare height, so a few tiles stay at the top
        // instead of spreading out.
        grid->setRowStretch(int(_reviews.size()) / columns + 1, 1);
    }

    // Turns the sheet's answer into a review. An index outside the list, such as -1, means that
    // nothing was picked.
    std::optional<WorkReview> picked(int index) const
    {
        if (index < 0 || index >= int(_reviews.size()))
            return std::nullopt;
        return _reviews[std::size_t(index)];
    }

private:
    QWidget* _grid = nullptr;
    std::vector<WorkReview> _reviews;
};

QCoro::Task<std::optional<WorkReview>> reviewsPickFromAll(QWidget* context, std::uint64_t userId,
                                                          std::vector<WorkReview> shown)
{
    if (!context || !context->window())
        co_return std::nullopt;
    // Guarded, because the request below may finish after the sheet has been closed and destroyed.
    QPointer<ReviewsAllSheet> sheet = new ReviewsAllSheet(context->window(), std::move(shown));
    // Everything, once the unlimited list is in; the strip's list until then.
    runLogged(
        [](QPointer<ReviewsAllSheet> target, std::uint64_t user) -> QCoro::Task<void> {
            try {
                auto asking = api::workReviews(session().api(), user, 0);
                std::vector<WorkReview> all = co_await asking;
                // The full list replaces the first one if the sheet still exists. When the request
                // fails, the strip's list stays and can still be picked from.
                if (target)
                    target->showReviews(std::move(all));
            } catch (...) {
            }
        }(sheet, userId),
        QStringLiteral("all reviews"));
    ReviewsAllSheet* raw = sheet;
    std::optional<WorkReview> chosen;
    // Connected before the wait below, as slots run in the order they were connected: chosen is
    // filled by the time the coroutine resumes. Capturing it by reference works because the
    // suspended coroutine keeps it alive.
    QObject::connect(raw, &WindowModal::answered, raw, [raw, &chosen](int index) { chosen = raw->picked(index); });
    co_await qCoro(raw, &WindowModal::answered);
    co_return chosen;
}

}  // namespace

// The section is created without a parent and gets one when the page's layout takes it in. The own
// flag decides whether the write button shows.
ReviewsSection* addReviewsSection(QBoxLayout* page, std::uint64_t userId, bool own)
{
    auto* section = new ReviewsSection(userId, own);
    page->addWidget(section);
    return section;
}

}  // namespace kestu
