/*
 * Shows one review as a column of widgets and runs its network actions as coroutines that may
 * outlive the view. The copy in _r is what is drawn: a new copy goes through set, which tells the
 * owner, fetches the side data again when the work differs, and rebuilds the column. Ratings and
 * directors come later from two fetches that rebuild on arrival, and a generation counter drops
 * stale replies. showReview hosts the view in a modal sheet and returns the last copy reported
 * through the change callback.
 */
#include "app/reviews/review_view.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_viewers/media_gallery.h"
#include "app/media_views/cached_image.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/reviews/catalogue.h"
#include "app/reviews/review_editor.h"
#include "app/reviews/review_kinds.h"
#include "app/reviews/review_poster.h"
#include "app/widgets/confirm_card.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/link_opener.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// The colour is baked into the label's style sheet, so the label does not follow a skin change by
// itself. It stays right because rebuild throws it away and makes a new one.
QLabel* reviewViewLabel(const QString& text, const QColor& color, int pixels, QWidget* parent, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    // Names, synopses and bodies pass through here. Plain text shows a body such as "<b>hi</b>" as
    // it was typed, where a label left to detect the format would treat it as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(textPx(pixels));
    font.setBold(bold);
    label->setFont(font);
    // HexArgb keeps the alpha of a translucent colour, which name() without a format drops.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return label;
}

// A photo tile of the strip: the cached picture, cropped to fill.
class ReviewViewTile : public Pressable {
public:
    // The image is a child of the tile and only a source of pixels here: the tile paints it itself
    // in paintEvent, so that it can round the corners.
    ReviewViewTile(const Attachment& photo, QWidget* parent)
        : Pressable(parent)
    {
        CachedImageParams params;
        params.id = photo.id();
        params.size = photo.size();
        params.thumb = photo.has_thumbnail();
        params.fit = ImageFit::cover;
        _image = new CachedImage(params, this);
        // A picture that becomes ready after the first paint needs a repaint to show. qOverload<>
        // picks the update() without arguments from its overloads.
        connect(_image, &CachedImage::changed, this, qOverload<>(&QWidget::update));
        setFixedSize(110, 145);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        // The clip has to be set before the image is painted, since it alone gives the tile its
        // rounded corners.
        painter.setClipPath(clip);
        // Width and pixel ratio are passed at each paint, so a tile moved to a screen with another
        // ratio is drawn for the new one.
        _image->setScreen(width(), devicePixelRatioF());
        _image->paint(painter, rect(), skinOf(this));
    }

private:
    CachedImage* _image;
};

// One person's rating of the same work: their name and the score in its band.
class ReviewRatingRow : public Pressable {
public:
    // The colours are read once, at construction, like those of the labels in the rest of the
    // column.
    ReviewRatingRow(const WorkReview& review, bool tappable, QWidget* parent)
        : Pressable(parent)
    {
        const KestuSkin& skin = skinOf(parent);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 6, 4, 6);
        // An author without a display name is shown by username, for example "@ada", so the row
        // does not start with a blank.
        const QString name = review.author().name().empty()
                                 ? QStringLiteral("@") + QString::fromStdString(review.author().username())
                                 : QString::fromStdString(review.author().name());
        row->addWidget(reviewViewLabel(name, skin.text, 14, this), 1);
        const int steps = reviewScoreSteps(review);
        auto* score = reviewViewLabel(reviewScoreLabel(steps), reviewScoreColor(steps), 14, this, true);
        score->setObjectName(QStringLiteral("followedScore"));
        row->addWidget(score);
        // The caller passes false for the review that is already open, which leaves its row
        // readable but inert.
        setEnabled(tappable);
    }
};

}  // namespace

// One shared set of hooks, made on first use. rebuild reads it to decide which buttons exist, so a
// hook installed while a view is open shows up at that view's next rebuild.
ReviewViewHooks& reviewViewHooks()
{
    static ReviewViewHooks hooks;
    return hooks;
}

ReviewView::ReviewView(const WorkReview& review, std::function<void(std::optional<WorkReview>)> onChanged,
                       QWidget* parent)
    : QWidget(parent)
    , _r(review)
    , _onChanged(std::move(onChanged))
    , _catalogue(new ReviewCatalogue(this))
{
    setObjectName(QStringLiteral("reviewView"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(18, 16, 18, 24);
    _column->setSpacing(0);
    // The column has to exist by now. QCoro tasks start running when called, so a fetch that
    // finishes without suspending reaches rebuild before this call returns.
    loadRatings();
    rebuild();
    // The rows take their words and colours when made: a new language, or a
    // new skin once its blend has landed, makes them again.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { rebuild(); });
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] {
        // The addresses match once the skin has settled. Without this test each step of a blend
        // would tear down and remake the whole column.
        if (&skinNotifier().current() == &skinNotifier().value())
            rebuild();
    });
}

// Closes the catalogue while the view's own members still exist, before the base class destructor
// deletes the child objects.
ReviewView::~ReviewView() { _catalogue->close(); }

// Without a signed-in user this is false, so edit, delete and publish are not offered.
bool ReviewView::mine() const
{
    const User* me = session().user();
    return me && _r.author().id() == me->id();
}

// Starts the side data over for the work in _r: old results are dropped and up to two independent
// fetches begin. Call it after _r holds the new review, because the id, key and kind are read from
// there.
void ReviewView::loadRatings()
{
    // Replies started under an older number are ignored. If opening the view gave 1 and an edit to
    // another work gave 2, a late reply carrying 1 changes nothing.
    const int generation = ++_generation;
    _ratingsAsked = false;
    _ratings.reset();
    _directorsAsked = false;
    _directors.reset();
    const QString key = QString::fromStdString(_r.source_key());
    // A review without a source key is not tied to a catalogue entry, so neither fetch is made and
    // both sections stay out of the column.
    if (!key.isEmpty()) {
        // Set before the fetch starts, since rebuild requires the flag and the fetch may call
        // rebuild at once.
        _ratingsAsked = true;
        runLogged(fetchRatings(_r.id(), generation), QStringLiteral("followed review ratings"));
    }
    // Directors are looked up for films alone; other kinds leave _directorsAsked false.
    if (_r.kind() == "film" && !key.isEmpty()) {
        _directorsAsked = true;
        runLogged(fetchDirectors(key, generation), QStringLiteral("review directors"));
    }
}

QCoro::Task<void> ReviewView::fetchRatings(std::uint64_t reviewId, int generation)
{
    QPointer<ReviewView> self(this);
    try {
        auto asking = api::followedReviewRatings(session().api(), reviewId);
        std::vector<WorkReview> found = co_await asking;
        // The pointer is tested first, because _generation is a member and cannot be read once the
        // view is gone.
        if (!self || generation != _generation)
            co_return;
        _ratings = std::move(found);
        rebuild();
    } catch (...) {
        // The section stays hidden.
    }
}

// The key is taken by value: the coroutine can still be suspended after the caller's string has
// gone.
QCoro::Task<void> ReviewView::fetchDirectors(QString key, int generation)
{
    QPointer<ReviewView> self(this);
    QString names;
    try {
        auto asking = _catalogue->directors(key);
        names = co_await asking;
    } catch (...) {
        // A failed lookup becomes an empty string, which rebuild treats like a work without known
        // directors, so the line is left out.
        names.clear();
    }
    if (!self || generation != _generation)
        co_return;
    _directors = names;
    rebuild();
}

// Takes over a newer copy from a like or an edit. The owner hears of it first, then the view
// redraws.
void ReviewView::set(const WorkReview& review)
{
    if (_onChanged)
        _onChanged(review);
    // Compared before _r is overwritten, as afterwards both sides would be equal. A like keeps key
    // and kind, so the ratings already fetched stay on show.
    const bool reload = review.source_key() != _r.source_key() || review.kind() != _r.kind();
    _r = review;
    // This clears the old ratings and directors before the rebuild below, so the new work is not
    // drawn with the previous one's data.
    if (reload)
        loadRatings();
    rebuild();
}

// Asks the server for the opposite of the current like. The heart and the count change when the
// reply comes, through set, not at the tap.
void ReviewView::like()
{
    // The lambda gets its data as parameters, not captures: parameters are copied into the
    // coroutine frame, while captures would die with the temporary closure at the first
    // suspension. The other actions follow the same pattern.
    runLogged(
        [](QPointer<ReviewView> self, std::uint64_t id, bool like,
           std::function<void(std::optional<WorkReview>)> onChanged) -> QCoro::Task<void> {
            try {
                auto asking = api::likeWorkReview(session().api(), id, like);
                WorkReview updated = co_await asking;
                // A live view reports through set, which calls the callback itself. The callback
                // is called directly only when the view has gone, so the owner hears of the like
                // once in either case.
                if (self)
                    self->set(updated);
                else if (onChanged)
                    onChanged(updated);
            } catch (...) {
                showAppToast(friendlyError(std::current_exception()));
            }
        }(this, _r.id(), !_r.liked_by_me(), _onChanged),
        QStringLiteral("review like"));
}

// The editor works on a copy of _r. Nothing changes here unless it returns a saved review and the
// view still exists.
void ReviewView::edit()
{
    runLogged(
        [](QPointer<ReviewView> self, WorkReview current) -> QCoro::Task<void> {
            auto editing = showReviewEditor(self, current);
            std::optional<WorkReview> saved = co_await editing;
            if (saved && self)
                self->set(*saved);
        }(this, _r),
        QStringLiteral("review edit"));
}

// Asks for confirmation, deletes on the server, then reports and closes. A refusal or a failed
// request leaves the review and the sheet as they were.
void ReviewView::remove()
{
    runLogged(
        [](QPointer<ReviewView> self, std::uint64_t id,
           std::function<void(std::optional<WorkReview>)> onChanged) -> QCoro::Task<void> {
            if (!self)
                co_return;
            const AppLocalizations& s = appStrings();
            auto asking = askConfirmCard(self->window(), {QStringLiteral("reviewDeleteAsk"), s.reviewDeleteAsk(), {},
                                                          s.commonDelete(), QStringLiteral("reviewDeleteConfirm"),
                                                          reviewRed, skinOf(self).text});
            const bool sure = co_await asking;
            // The view may have been destroyed while the question was open; in that case nothing
            // is deleted, even after a yes.
            if (!sure || !self)
                co_return;
            try {
                auto deleting = api::deleteWorkReview(session().api(), id);
                co_await deleting;
            } catch (...) {
                showAppToast(friendlyError(std::current_exception()));
                co_return;
            }
            // Reported before the close request. The sheet's answer resumes showReview, which
            // returns whatever was reported last, so the other order would hand back the deleted
            // review.
            if (onChanged)
                onChanged(std::nullopt);
            if (self)
                emit self->closeRequested();
        }(this, _r.id(), _onChanged),
        QStringLiteral("review delete"));
}

// Passes on a reference made of kind and id, not the review's contents.
void ReviewView::share()
{
    if (!reviewViewHooks().share)
        return;
    ContentReference reference;
    reference.set_kind("review");
    reference.set_id(_r.id());
    reviewViewHooks().share(this, reference);
}

// Runs the publish hook once at a time. The flag is set and drawn before the hook starts, which
// greys the button and turns a second tap away.
void ReviewView::publish()
{
    if (!reviewViewHooks().publish || _publishing)
        return;
    _publishing = true;
    rebuild();
    runLogged(
        [](QPointer<ReviewView> self, std::uint64_t id) -> QCoro::Task<void> {
            ContentReference reference;
            reference.set_kind("review");
            reference.set_id(id);
            try {
                auto publishing = reviewViewHooks().publish(self, reference);
                // An exception from the hook ends here, so the code below runs after success and
                // failure alike and the button becomes usable again.
                co_await publishing;
            } catch (...) {
            }
            if (self) {
                self->_publishing = false;
                self->rebuild();
            }
        }(this, _r.id()),
        QStringLiteral("review publish"));
}

// Opens the other person's review in a further sheet over the same window. The review already on
// show is skipped, so it cannot stack a sheet of itself.
void ReviewView::openRating(const WorkReview& review)
{
    if (review.id() == _r.id())
        return;
    runLogged(
        [](QPointer<ReviewView> self, WorkReview other) -> QCoro::Task<void> {
            auto showing = showReview(self, other);
            co_await showing;
        }(this, review),
        QStringLiteral("followed review"));
}

// Draws the whole column again from _r, the fetched side data and the hooks. Whatever changes one
// of these has to call it, as the labels are not updated in place.
void ReviewView::rebuild()
{
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once: it goes later, and must not show under the new rows meanwhile.
            widget->hide();
            // Deletion is deferred because rebuild can run inside a tap on one of these widgets:
            // the publish button calls publish, which calls rebuild. Deleting it at once would
            // destroy the button while its handler is still on the stack.
            widget->deleteLater();
        }
        else if (QLayout* layout = item->layout())
            delete layout;
        delete item;
    }
    const KestuSkin& skin = skinOf(this);
    const AppLocalizations& s = appStrings();
    const QString kind = QString::fromStdString(_r.kind());

    // Everything goes under one host widget, so the next rebuild removes the content by dropping a
    // single item, plus the stretch at the end.
    auto* host = new QWidget(this);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _column->addWidget(host);

    // 1. Header.
    auto* header = new QHBoxLayout;
    auto* kindIcon = new QLabel(host);
    kindIcon->setFont(iconFont(18));
    kindIcon->setText(QString(QChar(reviewKindIcon(kind).code)));
    followSkinStyle(kindIcon, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; background: transparent;").arg(skin.subtext.name());
    });
    header->addWidget(kindIcon);
    header->addSpacing(6);
    const QString author = _r.author().name().empty() ? QString::fromStdString(_r.author().username())
                                                      : QString::fromStdString(_r.author().name());
    auto* who = new QLabel(host);
    who->setObjectName(QStringLiteral("reviewAuthorLine"));
    who->setTextFormat(Qt::RichText);
    // The label is rich text for the bold name, so both parts are escaped; a name such as "A<B"
    // would otherwise break the markup.
    who->setText(reviewKindName(s, kind).toHtmlEscaped() + QStringLiteral(" · <b>") + author.toHtmlEscaped() +
                 QStringLiteral("</b>"));
    followSkinStyle(who, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; background: transparent;").arg(skin.subtext.name());
    });
    header->addWidget(who, 1);
    if (mine()) {
        auto* editButton = new IconButton(Icons::edit, 20, host);
        editButton->setObjectName(QStringLiteral("reviewEdit"));
        editButton->setToolTip(s.reviewEdit());
        editButton->setOnTap([this] { edit(); });
        header->addWidget(editButton);
        auto* deleteButton = new IconButton(ReviewIcons::deleteOutline, 20, host);
        deleteButton->setObjectName(QStringLiteral("reviewDelete"));
        deleteButton->setToolTip(s.commonDelete());
        deleteButton->setOnTap([this] { remove(); });
        header->addWidget(deleteButton);
    }
    column->addLayout(header);
    column->addSpacing(14);

    // 2. The work beside its poster.
    auto* work = new QHBoxLayout;
    work->setSpacing(14);
    auto* poster = new ReviewPoster(_r, 6, 28, host);
    poster->setObjectName(QStringLiteral("reviewPoster"));
    poster->setFixedSize(96, 144);
    work->addWidget(poster, 0, Qt::AlignTop);
    // The gallery list for the poster: the poster first, then the photos without a second copy of
    // it. With poster 7 and photos 7, 8, 9 it holds 7, 8, 9. A poster with id 0 counts as none.
    const std::vector<Attachment> media = [this] {
        std::vector<Attachment> out;
        if (_r.has_poster() && _r.poster().id() != 0)
            out.push_back(_r.poster());
        for (const Attachment& photo : _r.photos())
            if (!(_r.has_poster() && _r.poster().id() != 0 && photo.id() == _r.poster().id()))
                out.push_back(photo);
        return out;
    }();
    const bool hasPoster = _r.has_poster() && _r.poster().id() != 0;
    // The strip leaves out the poster, which is already drawn beside the title: 7, 8, 9 becomes 8,
    // 9. Without a poster it is the full list.
    std::vector<Attachment> strip(media.begin() + (hasPoster ? 1 : 0), media.end());
    auto* workText = new QVBoxLayout;
    workText->setSpacing(4);
    auto* title = new QLabel(host);
    title->setObjectName(QStringLiteral("reviewWorkTitle"));
    title->setTextFormat(Qt::RichText);
    title->setWordWrap(true);
    // Both values go into a single arg call, which fills the markers in one pass. Chained calls
    // would also replace a "%2" that is part of the title.
    QString titleHtml = QStringLiteral("<span style='%2; font-weight:700'>%1</span>")
                            .arg(QString::fromStdString(_r.title()).toHtmlEscaped(), cssFontSize(20));
    // A year of 0 or below is not shown.
    if (_r.year() > 0)
        titleHtml += QStringLiteral("&nbsp;&nbsp;<span style='%2'>%1</span>").arg(QString::number(_r.year()), cssFontSize(14));
    title->setText(titleHtml);
    followSkinStyle(title, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; background: transparent;").arg(skin.text.name());
    });
    workText->addWidget(title);
    // An empty value means that the lookup failed or found nobody, and an unset one that it is
    // still running. Neither draws a line.
    if (_directorsAsked && _directors && !_directors->isEmpty()) {
        auto* directors =
            reviewViewLabel(s.reviewDirectedBy() + QStringLiteral(" · ") + *_directors, skin.subtext, 13, host);
        directors->setObjectName(QStringLiteral("reviewDirectors"));
        workText->addWidget(directors);
    }
    const QString synopsis = QString::fromStdString(_r.synopsis()).trimmed();
    if (!synopsis.isEmpty()) {
        workText->addSpacing(8);
        auto* text = reviewViewLabel(synopsis, skin.subtext, 13, host);
        text->setObjectName(QStringLiteral("reviewSynopsis"));
        workText->addWidget(text);
    }
    workText->addStretch(1);
    work->addLayout(workText, 1);
    column->addLayout(work);
    if (hasPoster) {
        auto* tap = new Pressable(poster);
        // The tap layer is a child of the poster and is placed by hand. The poster's fixed size
        // was set above, so its rect is already 96 by 144.
        tap->setGeometry(poster->rect());
        // The tap keeps its own copy of the list, so it does not depend on _r as it is when the
        // tap comes. Index 0 is the poster.
        tap->setOnTap([this, media] {
            runLogged(
                [](QPointer<ReviewView> self, std::vector<Attachment> items) -> QCoro::Task<void> {
                    if (!self)
                        co_return;
                    auto opening = openMediaGallery(self, std::move(items), 0);
                    co_await opening;
                }(this, media),
                QStringLiteral("review poster"));
        });
    }
    column->addSpacing(14);

    // 3. The score.
    auto* score = new QHBoxLayout;
    score->setSpacing(8);
    const int steps = reviewScoreSteps(_r);
    score->addWidget(new Stars(steps, 18, reviewGreen, host));
    auto* scoreLabel = reviewViewLabel(reviewScoreLabel(steps), skin.text, 15, host, true);
    scoreLabel->setObjectName(QStringLiteral("reviewScore"));
    // The score stays on one line next to the stars; the stretch after it takes the spare width.
    scoreLabel->setWordWrap(false);
    score->addWidget(scoreLabel);
    if (_r.loved()) {
        auto* heart = new QLabel(host);
        heart->setObjectName(QStringLiteral("reviewLoved"));
        heart->setFont(iconFont(18));
        heart->setText(QString(QChar(ReviewIcons::favorite.code)));
        heart->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(reviewHeart.name()));
        score->addWidget(heart);
    }
    score->addStretch(1);
    column->addLayout(score);

    // 4. The text.
    const QString body = QString::fromStdString(_r.body());
    // Trimming serves the test alone: a body of blanks is skipped, but a real one keeps its own
    // spacing and line breaks.
    if (!body.trimmed().isEmpty()) {
        column->addSpacing(12);
        auto* text = reviewViewLabel(body, skin.text, 15, host);
        text->setObjectName(QStringLiteral("reviewBody"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
    }

    // 5. The photo strip.
    if (!strip.empty()) {
        column->addSpacing(12);
        auto* scroller = new QScrollArea(host);
        scroller->setObjectName(QStringLiteral("reviewPhotos"));
        // A tile is 145 high; the other 14 leave room below for the horizontal scroll bar.
        scroller->setFixedHeight(145 + 14);
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->setStyleSheet(QStringLiteral("background: transparent;"));
        auto* row = new QWidget;
        auto* tiles = new QHBoxLayout(row);
        tiles->setContentsMargins(0, 0, 0, 0);
        tiles->setSpacing(8);
        for (std::size_t i = 0; i < strip.size(); ++i) {
            auto* tile = new ReviewViewTile(strip[i], row);
            // The index counts within the strip, not within the list used by the poster. With a
            // strip of 8, 9, a tap on 9 opens the gallery on those two at index 1.
            tile->setOnTap([this, strip, i] {
                runLogged(
                    [](QPointer<ReviewView> self, std::vector<Attachment> items, int index) -> QCoro::Task<void> {
                        if (!self)
                            co_return;
                        auto opening = openMediaGallery(self, std::move(items), index);
                        co_await opening;
                    }(this, strip, int(i)),
                    QStringLiteral("review photos"));
            });
            tiles->addWidget(tile);
        }
        tiles->addStretch(1);
        // The scroll area takes ownership of the row and sizes it from its size hint here, so the
        // tiles have to be in the layout first.
        scroller->setWidget(row);
        column->addWidget(scroller);
    }

    // 6. The date.
    column->addSpacing(12);
    // created_at is in seconds and Qt expects milliseconds. The day is that of the reader's time
    // zone, so two readers may see neighbouring dates.
    const QDate day = QDateTime::fromMSecsSinceEpoch(_r.created_at() * 1000).toLocalTime().date();
    auto* date = reviewViewLabel(s.reviewWrittenOn(QLocale().toString(day, QStringLiteral("d MMM yyyy"))),
                                 skin.subtext, 12, host);
    date->setObjectName(QStringLiteral("reviewDate"));
    column->addWidget(date);

    // 7. The catalogue link.
    const QString key = QString::fromStdString(_r.source_key());
    // Keys with the "tmdb:" prefix get no link here, even if catalogueSource knows them. For other
    // keys the link appears when a source is found.
    if (!key.startsWith(QStringLiteral("tmdb:"))) {
        if (const auto source = catalogueSource(key, kind)) {
            auto* link = new LabelButton(source->name, 13, QFont::DemiBold, QSize(0, 28), 0, host);
            link->setObjectName(QStringLiteral("reviewSource"));
            link->setColor(skin.accent);
            const QUrl url = source->url;
            link->setOnTap([url] { openWebLink(url); });
            column->addWidget(link, 0, Qt::AlignLeft);
        }
    }

    // 8. Likes.
    column->addSpacing(18);
    // The whole row takes the tap, not just the heart, so the count can be tapped too.
    auto* likeRow = new Pressable(host);
    likeRow->setObjectName(QStringLiteral("reviewLikeRow"));
    auto* likeLayout = new QHBoxLayout(likeRow);
    likeLayout->setContentsMargins(0, 4, 0, 4);
    auto* heart = new QLabel(likeRow);
    heart->setFont(iconFont(22));
    heart->setText(QString(QChar((_r.liked_by_me() ? ReviewIcons::favorite : ReviewIcons::favoriteBorder).code)));
    heart->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg((_r.liked_by_me() ? reviewHeart : skin.subtext).name()));
    likeLayout->addWidget(heart);
    auto* likes = reviewViewLabel(s.reviewLikes(qint64(_r.likes_count())), skin.text, 14, likeRow);
    likes->setObjectName(QStringLiteral("reviewLikes"));
    likeLayout->addWidget(likes);
    likeLayout->addStretch(1);
    likeRow->setOnTap([this] { like(); });
    column->addWidget(likeRow);

    // 9. Actions.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // Publishing needs both authorship and an installed hook; sharing below needs the hook alone.
    if (mine() && reviewViewHooks().publish) {
        auto* publishButton = new LabelButton(s.reviewPublishPost(), 14, QFont::DemiBold, QSize(0, 36), 14, host);
        publishButton->setObjectName(QStringLiteral("reviewPublish"));
        publishButton->setColor(_publishing ? skin.subtext : skin.accent);
        publishButton->setEnabled(!_publishing);
        publishButton->setOnTap([this] { publish(); });
        actions->addWidget(publishButton);
    }
    if (reviewViewHooks().share) {
        auto* shareButton = new LabelButton(s.shareTo(), 14, QFont::DemiBold, QSize(0, 36), 14, host);
        shareButton->setObjectName(QStringLiteral("reviewShare"));
        shareButton->setColor(skin.accent);
        shareButton->setOnTap([this] { share(); });
        actions->addWidget(shareButton);
    }
    actions->addStretch(1);
    column->addLayout(actions);

    // 10. Followed ratings.
    if (_ratingsAsked && _ratings && !_ratings->empty()) {
        column->addSpacing(16);
        auto* heading = reviewViewLabel(s.reviewFollowedRatings(), skin.text, 15, host, true);
        heading->setObjectName(QStringLiteral("reviewFollowedHeading"));
        column->addWidget(heading);
        column->addSpacing(6);
        for (const WorkReview& other : *_ratings) {
            // The open review can be in its own list. Its row is then disabled and gets no tap
            // handler.
            auto* row = new ReviewRatingRow(other, other.id() != _r.id(), host);
            row->setObjectName(QStringLiteral("followedRating"));
            if (other.id() != _r.id())
                row->setOnTap([this, other] { openRating(other); });
            column->addWidget(row);
        }
    }
    // The stretch takes the spare height, so a short review stays at the top of the sheet.
    _column->addStretch(1);
}

// --- the sheet ---

namespace {

class ReviewSheet : public WindowModal {
public:
    ReviewSheet(QWidget* window, const WorkReview& review, std::function<void(std::optional<WorkReview>)> onChanged)
        : WindowModal(window, {true, 620, 22}, 0)
    {
        setObjectName(QStringLiteral("reviewSheet"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(0, 8, 0, 0);
        auto* scroller = new QScrollArea(card());
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidgetResizable(true);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // No style sheet: a widget with one keeps the palette it was polished with.
        scroller->setAutoFillBackground(false);
        // Made without a parent; setWidget below hands it to the scroll area, which then deletes
        // it along with the sheet.
        view = new ReviewView(review, std::move(onChanged));
        scroller->setWidget(view);
        scroller->viewport()->setAutoFillBackground(false);
        view->setAutoFillBackground(false);
        column->addWidget(scroller);
        // A fixed four fifths of the window's height at opening: 800 in a window 1000 high. Longer
        // reviews scroll.
        card()->setFixedHeight(int(window->height() * 0.8));
        // The number answered does not matter to showReview, which just waits for the answer and
        // reads the outcome from the change callback.
        connect(view, &ReviewView::closeRequested, this, [this] { answer(0); });
        open();
    }

    ReviewView* view = nullptr;
};

}  // namespace

// The review is taken by value because the coroutine stays suspended for as long as the sheet is
// open.
QCoro::Task<std::optional<WorkReview>> showReview(QWidget* context, WorkReview review)
{
    // Without a widget to open over, the review comes back unchanged, just as if it had been
    // closed without a change.
    if (!context || !context->window())
        co_return review;
    // Shared with the callback, not kept as a plain local: a like answered after the sheet has
    // closed still calls the callback, when this coroutine may be finished.
    auto latest = std::make_shared<std::optional<WorkReview>>(review);
    auto* sheet = new ReviewSheet(context->window(), review,
                                  [latest](std::optional<WorkReview> changed) { *latest = std::move(changed); });
    QPointer<ReviewSheet> guard(sheet);
    co_await qCoro(sheet, &WindowModal::answered);
    co_return *latest;
}

}  // namespace kestu
