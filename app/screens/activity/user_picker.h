// Choosing people: `UserPicker` is a search field with a short list of
// matching people under it; a tap hands the person to the owner and empties
// the field. With a pool (people the owner already knows) it filters the pool
// locally, the signed-in user first; without one it asks the server, 180 ms
// after the last keystroke, and shows only the answer to the latest query.
// An excluded person is never offered, typed for or not.
//
// `pickPeople` wraps it in a sheet that collects several people and returns
// them on Done; closing the sheet otherwise returns none.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"
#include "kestu_auth.pb.h"
#include "kestu_profile.pb.h"

class QScrollArea;
class QVBoxLayout;

namespace kestu {

class InsetField;
class Spinner;

// A pool prepared for filtering: each person's name and user name as text
// in its case-folded form, made once per pool.
class PeoplePool {
public:
    PeoplePool() = default;
    explicit PeoplePool(std::vector<User> people);

    const std::vector<User>& people() const { return _people; }
    // The indexes to offer for `query` (trimmed by the caller): the person
    // whose id is `selfId` first, then the others in pool order; never an
    // excluded one; with a query, only those whose name or user name holds
    // it in any letter case.
    std::vector<std::size_t> filter(const QString& query, const std::set<std::uint64_t>& excluded,
                                    std::uint64_t selfId) const;

private:
    std::vector<User> _people;
    std::vector<QString> _names;
    std::vector<QString> _usernames;
};

SearchResult personHit(const User& user);
User personOfHit(const SearchResult& hit);

class UserPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 180;
    using PickAction = std::function<void(const SearchResult&)>;

    UserPicker(std::optional<std::vector<User>> pool, PickAction onPick, std::set<std::uint64_t> excluded,
               std::optional<QString> hint, double listHeight, QWidget* parent = nullptr);
    ~UserPicker() override;

    // The owner's new values: in pool mode either one filters again at once.
    void setPool(std::optional<std::vector<User>> pool);
    void setExcluded(std::set<std::uint64_t> excluded);
    void setOnPick(PickAction onPick) { _onPick = std::move(onPick); }

    bool poolMode() const { return _pool.has_value(); }
    // What is offered, in order. In pool mode an entry is made for a row
    // only as it comes into view; this makes them all.
    std::vector<SearchResult> results() const;
    std::size_t resultCount() const;
    bool loading() const { return _loading; }
    InsetField* field() const { return _field; }
    QString text() const;
    void setText(const QString& text);
    // The result rows made, in order: those in view and a few around them.
    std::vector<QWidget*> rows() const;
    // Picks the result at `index` as a tap on its row does.
    void pick(std::size_t index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onChanged();
    QCoro::Task<void> run();
    void runPool();
    void rebuild();
    // Makes the rows in and near the view and drops the others.
    void placeRows();
    SearchResult resultAt(std::size_t index) const;

    std::optional<PeoplePool> _pool;
    PickAction _onPick;
    std::set<std::uint64_t> _excluded;
    double _listHeight;
    // Server mode: the hits. Pool mode: the kept people's places in the pool.
    std::vector<SearchResult> _results;
    std::vector<std::size_t> _kept;
    bool _loading = false;
    QString _lastServerQuery;
    bool _firstShown = false;
    Timer _timer;

    InsetField* _field = nullptr;
    QWidget* _gap = nullptr;
    Spinner* _spinner = nullptr;
    QWidget* _spinnerBox = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    // The rows made, by result index.
    std::map<std::size_t, QWidget*> _made;
};

// The sheet of `pickPeople`: the chosen people with remove buttons over a
// picker that offers everyone else.
class PeopleSheet : public QWidget {
    Q_OBJECT
public:
    PeopleSheet(const QString& title, std::vector<User> initial, std::optional<std::vector<User>> pool,
                std::optional<QString> hint, std::function<void(std::vector<User>)> done, QWidget* parent = nullptr);

    const std::vector<User>& picked() const { return _picked; }
    UserPicker* picker() const { return _picker; }
    void remove(std::uint64_t userId);
    void pressDone();

private:
    void rebuild();

    std::vector<User> _picked;
    std::function<void(std::vector<User>)> _done;
    QWidget* _chosen = nullptr;
    QWidget* _chosenGap = nullptr;
    UserPicker* _picker = nullptr;
};

QCoro::Task<std::optional<std::vector<User>>> pickPeople(QWidget* context, std::optional<std::vector<User>> pool,
                                                         std::vector<User> initial, QString title,
                                                         std::optional<QString> hint = std::nullopt);

}  // namespace kestu
