// One review in a sheet: who wrote it, the work with its poster, year,
// synopsis and directors, the score, the text and photos, the catalogue link,
// the likes, and how the people one follows rated the same work. The author
// edits, deletes and publishes it; anyone likes and shares it.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_post.pb.h"
#include "kestu_review.pb.h"

class QVBoxLayout;

namespace kestu {

class ReviewCatalogue;

// Where other screens plug into the review view: the share sheet and
// publishing a reference as a post. Without them the buttons are not shown.
struct ReviewViewHooks {
    std::function<void(QWidget* context, const ContentReference& reference)> share;
    std::function<QCoro::Task<void>(QWidget* context, ContentReference reference)> publish;
};
ReviewViewHooks& reviewViewHooks();

class ReviewView : public QWidget {
    Q_OBJECT
public:
    // `onChanged` gets each newer copy of the review, and none once deleted.
    ReviewView(const WorkReview& review, std::function<void(std::optional<WorkReview>)> onChanged,
               QWidget* parent = nullptr);
    ~ReviewView() override;

    const WorkReview& review() const { return _r; }
    bool mine() const;
    bool publishing() const { return _publishing; }
    // What the view shows now, for tests and scenes.
    QString directorsLine() const { return _directors.value_or(QString()); }
    const std::optional<std::vector<WorkReview>>& followedRatings() const { return _ratings; }

    void like();
    void edit();
    void remove();
    void share();
    void publish();
    // A row of the followed ratings was tapped.
    void openRating(const WorkReview& review);

Q_SIGNALS:
    // Asks the hosting sheet to close (after a deletion).
    void closeRequested();

private:
    void set(const WorkReview& review);
    void loadRatings();
    void rebuild();
    QCoro::Task<void> fetchRatings(std::uint64_t reviewId, int generation);
    QCoro::Task<void> fetchDirectors(QString key, int generation);

    WorkReview _r;
    std::function<void(std::optional<WorkReview>)> _onChanged;
    ReviewCatalogue* _catalogue = nullptr;
    bool _ratingsAsked = false;
    std::optional<std::vector<WorkReview>> _ratings;
    bool _directorsAsked = false;
    std::optional<QString> _directors;
    bool _publishing = false;
    int _generation = 0;
    QWidget* _content = nullptr;
    QVBoxLayout* _column = nullptr;
};

// Shows the review in a sheet over the window of `context`; completes when it
// closes with the newest copy (the one it was opened with when nothing
// changed), or none after a deletion.
QCoro::Task<std::optional<WorkReview>> showReview(QWidget* context, WorkReview review);

}  // namespace kestu
