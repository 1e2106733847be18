// Reviews of works:
//   review-editor    the editor: a new review (state search=<title> types a
//                    title; offline the catalogue is unavailable), or
//                    state=existing for a film picked from the catalogue
//   review-view      one review in its view (state=plain: no poster or photos)
//   reviews-section  the profile's strip (state=empty, state=loading)
// Pictures go into a private cache folder first; with --demo the view and the
// section also show what the local server answers.
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/net/session.h"
#include "app/reviews/review_editor.h"
#include "app/reviews/review_view.h"
#include "app/reviews/reviews_section.h"
#include "app/theme/theme.h"
#include "kestu.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// The size field and the cache file come from the same bytes, so what the message claims and what
// the cache holds agree. Ids have to stay apart between callers: a poster takes 8800 plus the
// review's id, 8801 for review 1, and the photos start at 8901, so a review with id 101 would
// reach the first photo's id.
Attachment reviewScenePicture(std::uint64_t id, int w, int h, QColor sky, const char* name)
{
    const QByteArray bytes = scenePicture(w, h, sky);
    Attachment picture;
    picture.set_id(id);
    picture.set_mime_type("image/jpeg");
    picture.set_size(std::uint64_t(bytes.size()));
    picture.set_width(std::uint32_t(w));
    picture.set_height(std::uint32_t(h));
    picture.set_filename(name);
    sceneCacheFile(picture, MediaCategory::image, false, bytes);
    return picture;
}

// Every review made here has the same author and the same creation time, so pictures do not change
// from run to run. What differs by scene, such as texts, likes, photos or another author, is set
// by the caller on the returned message.
WorkReview reviewSceneReview(std::uint64_t id, const char* kind, const char* title, int year, int rating, bool half,
                             bool loved, bool poster)
{
    WorkReview review;
    review.set_id(id);
    review.mutable_author()->set_id(5);
    review.mutable_author()->set_name("Mira Holm");
    review.mutable_author()->set_username("mira");
    review.set_kind(kind);
    review.set_title(title);
    review.set_year(year);
    review.set_rating(rating);
    review.set_rating_half(half);
    review.set_loved(loved);
    review.set_created_at(1'765'000'000);
    // Without a poster the field stays unset, rather than holding an empty attachment.
    if (poster)
        *review.mutable_poster() = reviewScenePicture(8800 + id, 300, 450, QColor(90, 60, 140), "poster.jpg");
    return review;
}

// Takes over `content`: the scroll area becomes its parent, the board is the scroll area's, and
// the caller gets a board without a parent. Content taller than the page scrolls instead of being
// squeezed.
QWidget* reviewSceneFrame(QWidget* content)
{
    auto* board = new Board;
    board->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* scroller = new QScrollArea(board);
    scroller->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so a narrower page wraps it again instead of
    // keeping the width it had when it was put in.
    scroller->setWidgetResizable(true);
    // No style sheet: it would keep the palette of the first skin.
    scroller->setAutoFillBackground(false);
    scroller->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroller->setWidget(content);
    column->addWidget(scroller);
    return board;
}

}  // namespace

KESTU_SCENE("review-editor",
            {.description = QStringLiteral("The review editor: new (search=<title>) or state=existing"),
             .defaultSize = QSize(420, 860),
             .build = [](const SceneOptions& options) -> QWidget* {
                 // Left empty, this opens the editor on a new review. Only state=existing fills
                 // it.
                 std::optional<WorkReview> existing;
                 if (options.state.contains(QStringLiteral("existing"))) {
                     WorkReview review = reviewSceneReview(1, "film", "The Matrix", 1999, 9, true, true, true);
                     review.set_source_key("kp:301");
                     review.set_synopsis("A hacker learns that the world he knows is a simulation.");
                     review.set_body("Still the sharpest action film about waking up.");
                     *review.add_photos() = reviewScenePicture(8901, 800, 600, QColor(60, 120, 180), "lobby.jpg");
                     *review.add_photos() = reviewScenePicture(8902, 800, 600, QColor(160, 90, 60), "rooftop.jpg");
                     existing = review;
                 }
                 auto* editor = new ReviewEditor(existing, QStringLiteral("film"), QString(), 0);
                 return reviewSceneFrame(editor);
             },
             .prepare =
                 [](QWidget* root, const SceneOptions& options) {
                     // `build` returned the frame, not the editor, so the editor is found by its
                     // type somewhere below the root.
                     auto* editor = root->findChild<ReviewEditor*>();
                     if (editor && options.state.contains(QStringLiteral("search"))) {
                         // The value of `search` is the title to type. This does not exclude
                         // `existing`: with both given, the picked film is opened and then edited.
                         editor->editTitle(options.state.value(QStringLiteral("search")));
                         editor->setRating(15);
                         editor->toggleLoved();
                         editor->setYearText(QStringLiteral("1999"));
                         // With `search` the two waits add up to 1200 ms. Without it only the last
                         // 300 ms are spent.
                         sceneWait(900);
                     }
                     sceneWait(300);
                 }});

KESTU_SCENE("review-view",
            {.description = QStringLiteral("One review in its view (state=plain: no poster or photos)"),
             .defaultSize = QSize(420, 860),
             .build = [](const SceneOptions& options) -> QWidget* {
                 const bool plain = options.state.contains(QStringLiteral("plain"));
                 // `plain` has to reach this call as well as the photo block below, since the
                 // poster is made in here.
                 WorkReview review = reviewSceneReview(2, "book", "The Left Hand of Darkness", 1969, 8, true, true, !plain);
                 review.set_source_key("ol:OL45883W");
                 review.set_synopsis("An envoy on a world of ice, where nobody is man or woman for long.");
                 review.set_body("Slow, cold and strange, then suddenly the warmest book I read this year. "
                                 "The crossing of the ice is one of the best chapters in the genre.");
                 review.set_likes_count(3);
                 review.set_liked_by_me(true);
                 // The first photo is a copy of the poster under the same id, 8802, so this block
                 // relies on the poster having been made above.
                 if (!plain) {
                     *review.add_photos() = review.poster();
                     *review.add_photos() = reviewScenePicture(8903, 800, 600, QColor(70, 140, 200), "shelf.jpg");
                     *review.add_photos() = reviewScenePicture(8904, 600, 800, QColor(200, 140, 70), "notes.jpg");
                 }
                 // With a session the whole author is replaced, id 5 and name included, and the
                 // review becomes the signed-in user's own. Without one the made-up author stays.
                 if (const User* me = session().user())
                     *review.mutable_author() = *me;
                 return reviewSceneFrame(new ReviewView(review, {}));
             },
             .prepare = [](QWidget*, const SceneOptions&) { sceneWait(600); }});

KESTU_SCENE("reviews-section",
            {.description = QStringLiteral("The profile's reviews strip (state=empty, state=loading)"),
             .defaultSize = QSize(420, 860),
             .build = [](const SceneOptions& options) -> QWidget* {
                 const User* me = session().user();
                 auto* content = new QWidget;
                 auto* column = new QVBoxLayout(content);
                 column->setContentsMargins(16, 16, 16, 16);
                 // Without a session there is no user to ask for, so the section is built for
                 // owner 1 and its last argument is false.
                 auto* section = new ReviewsSection(me ? me->id() : 1, true, content, me != nullptr);
                 column->addWidget(section);
                 // The stretch takes the height left over, which keeps the strip at the top at its
                 // own height.
                 column->addStretch(1);
                 // The states count only without a session. With one, neither branch runs and the
                 // section shows what it loads itself. For `loading` nothing is handed over
                 // either, so the section stays as it was built. If `empty` and `loading` are both
                 // given, `empty` wins.
                 if (!me && options.state.contains(QStringLiteral("empty"))) {
                     section->showList({});
                 } else if (!me && !options.state.contains(QStringLiteral("loading"))) {
                     // The six differ on purpose in what a card has to cope with: six kinds, a
                     // poster on the first only, ratings from 3 to 10 with and without the half, a
                     // long title, and a year of 0 on the last.
                     std::vector<WorkReview> list{
                         reviewSceneReview(11, "film", "The Matrix", 1999, 9, true, true, true),
                         reviewSceneReview(12, "book", "Dune", 1965, 8, false, false, false),
                         reviewSceneReview(13, "game", "Portal 2", 2011, 10, false, true, false),
                         reviewSceneReview(14, "music", "Night drives mixtape", 2023, 6, true, false, false),
                         reviewSceneReview(15, "anime", "Fullmetal Alchemist: Brotherhood", 2009, 3, false, false,
                                           false),
                         reviewSceneReview(16, "podcast", "Long talks", 0, 7, false, false, false),
                     };
                     section->showList(list);
                 }
                 return reviewSceneFrame(content);
             },
             .prepare = [](QWidget*, const SceneOptions&) { sceneWait(800); }});

}  // namespace kestu::screenshot
