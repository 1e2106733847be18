// The reviews block of a profile page: the newest ten reviews as poster tiles
// with their scores, every review in an "All" sheet, and, on one's own page, a
// button that writes a new one. A review opened from here reloads the block
// when its view closes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_review.pb.h"

class QBoxLayout;
class QHBoxLayout;
class QLabel;

namespace kestu {

class Pressable;

// One poster tile: the poster in a frame of the score's colour, the score
// badge, the loved heart, and the title under it.
class ReviewTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int tileWidth = 76;
    ReviewTile(const WorkReview& review, std::function<void()> onTap, QWidget* parent = nullptr);
    const WorkReview& review() const { return _review; }
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WorkReview _review;
    std::function<void()> _onTap;
};

class ReviewsSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int stripLimit = 10;

    // Without `loadNow` the section waits for reload() or showList().
    ReviewsSection(std::uint64_t userId, bool canWrite, QWidget* parent = nullptr, bool loadNow = true);

    const std::optional<std::vector<WorkReview>>& reviews() const { return _reviews; }
    int tileCount() const;
    bool showAllShown() const;
    bool writeShown() const;

    void reload();
    // Shows a list as a load would have given it.
    void showList(std::vector<WorkReview> reviews);
    void open(const WorkReview& review);
    void write();
    void showAll();

Q_SIGNALS:
    // A load ended (for tests and the page around it).
    void loaded();

private:
    QCoro::Task<void> load();
    void rebuild();

    std::uint64_t _userId;
    bool _canWrite;
    int _generation = 0;
    std::optional<std::vector<WorkReview>> _reviews;
    Pressable* _all = nullptr;
    Pressable* _add = nullptr;
    QWidget* _progress = nullptr;
    QLabel* _none = nullptr;
    QWidget* _strip = nullptr;
    QHBoxLayout* _tiles = nullptr;
};

// Puts the reviews block of `userId` at the end of a profile page's column;
// `own`: the viewer's own page, where reviews are written.
ReviewsSection* addReviewsSection(QBoxLayout* page, std::uint64_t userId, bool own);

}  // namespace kestu
