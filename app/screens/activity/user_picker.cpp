/*
 * Offers people to choose from, either out of a fixed pool filtered in memory or from a server
 * search, and builds on that a sheet that collects several. In UserPicker a text change waits for
 * a pause, then runPool() or run() replaces the results and rebuild() sizes the list. Row widgets
 * exist only near the visible part, and placeRows() makes and deletes them on scrolling. A pick
 * reports to the owner, who is expected to answer with a new exclusion set. PeopleSheet does so
 * from its list of picked people, and pickPeople() waits for its result.
 */
#include "app/screens/activity/user_picker.h"
#include "app/core/locale.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/session.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/leading_edge.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/kit_paint.h"
#include "app/widgets/sheet_kit.h"

namespace kestu {

namespace {

constexpr int kPickerRowHeight = 48;
constexpr int kPickerAvatar = 34;

// Gives 0 when no one is signed in, which PeoplePool::filter() reads as having no self to put
// first.
std::uint64_t pickerSelfId()
{
    const User* user = session().user();
    return user ? user->id() : 0;
}

// One offered person: avatar, label, "@handle", a plus at the end.
class PickerRow : public QWidget {
public:
    PickerRow(const SearchResult& hit, std::function<void()> tap, QWidget* parent)
        : QWidget(parent)
        , _hit(hit)
        , _tap(std::move(tap))
    {
        setObjectName(QStringLiteral("picker row"));
        setCursor(Qt::PointingHandCursor);
        followSkin(this);
        setFixedHeight(kPickerRowHeight);
        const QString label = labelOf(hit);
        auto* avatar = new GlossyAvatar(label, kPickerAvatar, hit.avatar_id(), false, {}, this);
        // The avatar lets mouse events through, so a tap on it reaches the row.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        keepAtLeadingEdge(avatar, QRect(4, (kPickerRowHeight - kPickerAvatar) / 2, kPickerAvatar, kPickerAvatar));
    }

    // The title, or the bare handle when there is no title.
    static QString labelOf(const SearchResult& hit)
    {
        return hit.title().empty() ? QString::fromStdString(hit.handle()) : QString::fromStdString(hit.title());
    }

protected:
    // Laid out from the leading edge; mirrored for a right-to-left language.
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The painter takes the widget's direction: a leading alignment is
        // mirrored by it, the rectangles by us.
        const Qt::Alignment leading = Qt::AlignLeft;
        const auto visual = [this](const QRect& r) { return QStyle::visualRect(layoutDirection(), rect(), r); };
        // The text starts at 4 + 34 + 12 = 50 and ends 32 before the far edge, which leaves room
        // for the 20 wide plus, its margin of 4 and a gap of 8.
        const int left = 4 + kPickerAvatar + 12;
        const int right = width() - 4 - 20 - 8;
        const QFont labelFont = kit::sizedFont(font(), 14, 400, 0);
        const QFontMetrics lm(labelFont);
        const bool hasHandle = !_hit.handle().empty();
        const QFont handleFont = kit::sizedFont(font(), 11, 400, 0);
        const QFontMetrics hm(handleFont);
        const int block = lm.height() + (hasHandle ? hm.height() : 0);
        const int top = (height() - block) / 2;
        p.setFont(labelFont);
        p.setPen(skin.text);
        p.drawText(visual(QRect(left, top, right - left, lm.height())), leading | Qt::AlignVCenter,
                   lm.elidedText(labelOf(_hit), Qt::ElideRight, right - left));
        if (hasHandle) {
            p.setFont(handleFont);
            p.setPen(skin.subtext);
            p.drawText(visual(QRect(left, top + lm.height(), right - left, hm.height())), leading | Qt::AlignVCenter,
                       hm.elidedText(QStringLiteral("@") + QString::fromStdString(_hit.handle()), Qt::ElideRight,
                                     right - left));
        }
        paintIcon(p, Icons::add, QRectF(visual(QRect(width() - 4 - 20, (height() - 20) / 2, 20, 20))), 20,
                  skin.accentText);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _tap)
            _tap();
    }

private:
    SearchResult _hit;
    std::function<void()> _tap;
};

// The picker's list: as tall as all its rows; tells the picker when its
// width changes so the rows made follow it.
class PickerRows : public QWidget {
public:
    explicit PickerRows(std::function<void()> resized)
        : _resized(std::move(resized))
    {
    }

    // The picker is going: its rows are no longer placed.
    void forget() { _resized = nullptr; }

protected:
    // The rows have no layout, so the picker has to be told of a new width to set their geometry
    // by hand.
    void resizeEvent(QResizeEvent*) override
    {
        if (_resized)
            _resized();
    }

private:
    std::function<void()> _resized;
};

// Each letter in its case-folded form, one for one, as a case-blind search
// compares them: a pool folded once is searched with a plain comparison.
QString peopleFolded(const QString& text)
{
    // Folding goes by whole code points, so a letter stored as a surrogate pair is folded as one.
    // One letter gives one letter: "Straße" becomes "straße" and is not found by "strasse".
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4())
        out.append(QChar::fromUcs4(QChar::toCaseFolded(c)));
    return out;
}

}  // namespace

// --- PeoplePool ---

PeoplePool::PeoplePool(std::vector<User> people)
    : _people(std::move(people))
{
    // _names and _usernames run parallel to _people: the same index means the same person in all
    // three, and filter() relies on it.
    _names.reserve(_people.size());
    _usernames.reserve(_people.size());
    for (const User& user : _people) {
        _names.push_back(peopleFolded(QString::fromStdString(user.name())));
        _usernames.push_back(peopleFolded(QString::fromStdString(user.username())));
    }
}

// Returns indexes into the pool, not people: the person with selfId first, then the others in pool
// order. For ids 7, 3, 9 with selfId 9, an empty query and no exclusions the result is 2, 0, 1.
std::vector<std::size_t> PeoplePool::filter(const QString& query, const std::set<std::uint64_t>& excluded,
                                            std::uint64_t selfId) const
{
    std::vector<std::size_t> out;
    if (query.isEmpty())
        out.reserve(_people.size());
    // The query is folded like the stored names, so "ANA" finds "Ana" in either the name or the
    // username, at any position.
    const QString folded = peopleFolded(query);
    const auto keep = [&](std::size_t i) {
        // An empty query matches everyone, which leaves the exclusions as the sole filter.
        if (!folded.isEmpty() && !_names[i].contains(folded) && !_usernames[i].contains(folded))
            return false;
        return !excluded.count(_people[i].id());
    };
    // The signed-in user goes through the same test as the others, so exclusion or a query that
    // does not match leaves them out here too.
    if (selfId != 0) {
        for (std::size_t i = 0; i < _people.size(); ++i)
            if (_people[i].id() == selfId && keep(i))
                out.push_back(i);
    }
    for (std::size_t i = 0; i < _people.size(); ++i)
        if ((selfId == 0 || _people[i].id() != selfId) && keep(i))
            out.push_back(i);
    return out;
}

// Dresses a pool person as a search hit, so rows and callbacks handle both sources alike: the name
// becomes the title, the username the handle.
SearchResult personHit(const User& user)
{
    SearchResult hit;
    hit.set_kind("user");
    hit.set_id(user.id());
    hit.set_title(user.name());
    hit.set_handle(user.username());
    hit.set_avatar_id(user.avatar_id());
    return hit;
}

// The way back from personHit(). The id, name, username and avatar id are carried over; other
// fields of the user stay unset.
User personOfHit(const SearchResult& hit)
{
    User user;
    user.set_id(hit.id());
    user.set_name(hit.title());
    user.set_username(hit.handle());
    user.set_avatar_id(hit.avatar_id());
    return user;
}

// --- UserPicker ---

UserPicker::UserPicker(std::optional<std::vector<User>> pool, PickAction onPick, std::set<std::uint64_t> excluded,
                       std::optional<QString> hint, double listHeight, QWidget* parent)
    : QWidget(parent)
    , _onPick(std::move(onPick))
    , _excluded(std::move(excluded))
    , _listHeight(listHeight)
{
    setObjectName(QStringLiteral("user picker"));
    // A pool, even an empty one, means filtering in memory; none means asking the server. The
    // other methods choose their way by this member.
    if (pool)
        _pool = PeoplePool(std::move(*pool));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    InsetField::Options options;
    if (hint)
        options.hint = *hint;
    else
        options.hintOf = [] { return appStrings().pickerSearchPeople(); };
    options.autocorrect = true;
    options.onChanged = [this](const QString&) { onChanged(); };
    _field = new InsetField(options, this);
    column->addWidget(_field);
    _gap = new QWidget(this);
    _gap->setFixedHeight(8);
    column->addWidget(_gap);
    _spinnerBox = new QWidget(this);
    auto* spinRow = new QHBoxLayout(_spinnerBox);
    spinRow->setContentsMargins(0, 10, 0, 10);
    _spinner = new Spinner(16, _spinnerBox);
    spinRow->addWidget(_spinner, 0, Qt::AlignHCenter);
    column->addWidget(_spinnerBox);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No style sheet: a widget with one keeps the palette it was polished with.
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    // On a new width the existing rows are stretched first, then placeRows() adds or drops rows
    // for the part in view. A row's top is its index times the row height, so row 3 sits at 144.
    _list = new PickerRows([this] {
        for (const auto& [index, row] : _made)
            row->setGeometry(0, int(index) * kPickerRowHeight, _list->width(), kPickerRowHeight);
        placeRows();
    });
    _scroll->setWidget(_list);
    // The list shows what is behind it: a filled viewport or list would keep
    // the colour of the skin it was made in.
    _scroll->viewport()->setAutoFillBackground(false);
    _list->setAutoFillBackground(false);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(); });
    column->addWidget(_scroll);
    // With no results yet, this hides the gap, the spinner and the list, leaving the field alone.
    rebuild();
}

UserPicker::~UserPicker()
{
    // The children go after the picker's own members: nothing of theirs may
    // call back into it on the way.
    disconnect(_scroll->verticalScrollBar(), nullptr, this, nullptr);
    static_cast<PickerRows*>(_list)->forget();
}

void UserPicker::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Needed once and only with a pool: a server search has nothing to show before something is
    // typed.
    if (_firstShown || !_pool)
        return;
    _firstShown = true;
    // The whole pool, less the excluded, before anything is typed.
    QTimer::singleShot(0, this, [this] { runPool(); });
}

// A new pool is filtered at once with the text and the exclusions in force, since the indexes in
// _kept belong to the old one.
void UserPicker::setPool(std::optional<std::vector<User>> pool)
{
    if (pool)
        _pool = PeoplePool(std::move(*pool));
    else
        _pool.reset();
    if (_pool)
        runPool();
}

// With a pool the list is filtered again right away. Without one the new set takes effect when the
// next search answer is filtered, and the hits on show stay.
void UserPicker::setExcluded(std::set<std::uint64_t> excluded)
{
    _excluded = std::move(excluded);
    if (_pool)
        runPool();
}

QString UserPicker::text() const { return _field->text(); }

void UserPicker::setText(const QString& text) { _field->setText(text); }

// Waits for a pause in typing before searching. The text is read when the timer fires, not when it
// starts, so the search uses the latest text.
void UserPicker::onChanged()
{
    _timer.start(kPauseMs, [this] {
        if (_pool)
            runPool();
        else
            runLogged(run(), QStringLiteral("picker: search"));
    });
}

// Needs _pool to be set, which callers check. Only indexes are kept, and the rows turn them into
// hits as they are made.
void UserPicker::runPool()
{
    const QString query = _field->text().trimmed();
    _results.clear();
    _kept = _pool->filter(query, _excluded, pickerSelfId());
    _loading = false;
    rebuild();
}

std::size_t UserPicker::resultCount() const { return _pool ? _kept.size() : _results.size(); }

// The index must be below resultCount(). For a pool the hit is built on each call, so a long pool
// costs nothing for people not scrolled to.
SearchResult UserPicker::resultAt(std::size_t index) const
{
    return _pool ? personHit(_pool->people()[_kept[index]]) : _results[index];
}

std::vector<SearchResult> UserPicker::results() const
{
    if (!_pool)
        return _results;
    std::vector<SearchResult> out;
    out.reserve(_kept.size());
    for (std::size_t i = 0; i < _kept.size(); ++i)
        out.push_back(resultAt(i));
    return out;
}

// Asks the server for the current text. _lastServerQuery names the search whose answer is still
// wanted, which lets a late answer to an older one be told apart.
QCoro::Task<void> UserPicker::run()
{
    const QString query = _field->text().trimmed();
    // An empty text clears the list without a request. Clearing _lastServerQuery also makes an
    // answer still on its way count as outdated.
    if (query.isEmpty()) {
        _lastServerQuery.clear();
        _results.clear();
        _loading = false;
        rebuild();
        co_return;
    }
    _lastServerQuery = query;
    _loading = true;
    // Earlier hits stay on show during the wait; rebuild() shows the spinner only when there are
    // none.
    rebuild();
    const QPointer<UserPicker> alive(this);
    try {
        auto searching = api::search(session().api(), query, 0);
        const std::vector<SearchResult> hits = co_await searching;
        // If "an" was asked and then "ana", the answer to "an" finds "ana" stored here and is
        // dropped, leaving the list to the newer search. The picker's own existence is tested
        // first, since it may be gone after the wait.
        if (!alive || _lastServerQuery != query)
            co_return;
        // Only hits of kind "user" are kept, without the excluded. The set is read after the wait,
        // so people excluded meanwhile are left out too.
        _results.clear();
        for (const SearchResult& hit : hits)
            if (hit.kind() == "user" && !_excluded.count(hit.id()))
                _results.push_back(hit);
        _loading = false;
        rebuild();
    } catch (...) {
        // A failed search keeps the earlier hits and just ends the loading state; the failure is
        // neither shown nor passed on.
        if (alive) {
            _loading = false;
            rebuild();
        }
    }
}

// Reports the chosen person, then clears the field and brings the list up to date.
void UserPicker::pick(std::size_t index)
{
    if (index >= resultCount())
        return;
    // Copied before the callback, which may set new exclusions and so change what stands at this
    // index.
    const SearchResult hit = resultAt(index);
    // The owner may destroy the picker in the callback; nothing of it is touched afterwards unless
    // it is still there.
    const QPointer<UserPicker> alive(this);
    if (_onPick)
        _onPick(hit);
    if (!alive)
        return;
    _field->setText(QString());
    // Stopped after the field is cleared, as clearing it is a text change that can start the
    // timer. The list is brought up to date below without that pause.
    _timer.stop();
    // A server list is emptied at once, and clearing the stored query makes a late answer count as
    // outdated.
    if (!_pool) {
        _lastServerQuery.clear();
        _results.clear();
        _loading = false;
        rebuild();
        return;
    }
    // After the owner has redrawn with its new exclusion set.
    QTimer::singleShot(0, this, [this] {
        if (_pool)
            runPool();
    });
}

// Gives the row widgets that exist now, in index order if _made is sorted, and not one for each
// result; resultCount() tells the full number.
std::vector<QWidget*> UserPicker::rows() const
{
    std::vector<QWidget*> out;
    out.reserve(_made.size());
    for (const auto& [index, row] : _made)
        out.push_back(row);
    return out;
}

// Drops all rows and starts over from the current results. It has to run after every change to
// them, because a row keeps only its index.
void UserPicker::rebuild()
{
    for (const auto& [index, row] : _made)
        delete row;
    // Emptied before the list is resized below: the resize calls back into code that walks _made
    // and would meet deleted rows.
    _made.clear();
    const std::size_t count = resultCount();
    const bool any = count > 0;
    _gap->setVisible(_loading || any);
    _spinnerBox->setVisible(_loading && !any);
    _scroll->setVisible(any);
    // The list takes its full height while the scroll area stops at _listHeight. With a limit of
    // 320, 10 results give a list of 480 in a view of 320, and 3 give 144 for both.
    const int wanted = static_cast<int>(count) * kPickerRowHeight;
    _list->setFixedHeight(wanted);
    _scroll->setFixedHeight(std::min(wanted, static_cast<int>(_listHeight)));
    updateGeometry();
    // Called directly as well, because a list whose size did not change sends no resize event.
    placeRows();
}

// Keeps widgets just for the results in and around the view, deleting those that fell out of the
// range and making those that came in.
void UserPicker::placeRows()
{
    const std::size_t count = resultCount();
    // The view's height is known before the scroll area is laid out.
    const int top = _scroll->verticalScrollBar()->value();
    const int seen = std::min(static_cast<int>(count) * kPickerRowHeight, static_cast<int>(_listHeight));
    // A screen's worth above and below, so a scroll step finds its rows made.
    const std::size_t first = std::size_t(std::max(0, (top - seen) / kPickerRowHeight));
    // With 100 results, a view of 320 and a scroll position of 960, the first is (960 - 320) / 48
    // = 13 and the end (960 + 640) / 48 + 1 = 34. Rows 13 to 33 exist while 20 to 26 are in view.
    // With no results the end is 0 and nothing is made.
    const std::size_t end = std::min(count, std::size_t((top + 2 * seen) / kPickerRowHeight + 1));
    for (auto it = _made.begin(); it != _made.end();) {
        if (it->first < first || it->first >= end) {
            delete it->second;
            // erase() returns the next entry, so the loop moves on by itself only when a row is
            // kept.
            it = _made.erase(it);
        } else {
            ++it;
        }
    }
    for (std::size_t i = first; i < end; ++i) {
        if (_made.count(i))
            continue;
        auto* row = new PickerRow(resultAt(i), [this, i] { pick(i); }, _list);
        row->setGeometry(0, int(i) * kPickerRowHeight, _list->width(), kPickerRowHeight);
        // Rows are added while the list may already be on screen, where a new child stays hidden
        // until shown.
        row->show();
        _made.emplace(i, row);
    }
}

// --- PeopleSheet ---

namespace {

// Falls back to the username with an "@" before it, where a picker row falls back to the bare
// handle.
QString peopleLabel(const User& user)
{
    return user.name().empty() ? QStringLiteral("@") + QString::fromStdString(user.username())
                               : QString::fromStdString(user.name());
}

std::set<std::uint64_t> idsOfPeople(const std::vector<User>& people)
{
    std::set<std::uint64_t> ids;
    for (const User& user : people)
        ids.insert(user.id());
    return ids;
}

}  // namespace

// Shows the picked people above a picker that leaves them out. _picked is the one record of the
// choice, and rebuild() derives both the rows and the exclusions from it.
PeopleSheet::PeopleSheet(const QString& title, std::vector<User> initial, std::optional<std::vector<User>> pool,
                         std::optional<QString> hint, std::function<void(std::vector<User>)> done, QWidget* parent)
    : QWidget(parent)
    , _picked(std::move(initial))
    , _done(std::move(done))
{
    setObjectName(QStringLiteral("people sheet"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _chosen = new QWidget(body);
    // Giving the widget as parent installs the layout on it; rebuild() reaches it through
    // _chosen->layout().
    new QVBoxLayout(_chosen);
    _chosen->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_chosen);
    _chosenGap = new QWidget(body);
    _chosenGap->setFixedHeight(18);
    column->addWidget(_chosenGap);
    _picker = new UserPicker(std::move(pool),
                             [this](const SearchResult& hit) {
                                 _picked.push_back(personOfHit(hit));
                                 rebuild();
                             },
                             idsOfPeople(_picked), std::move(hint), 320, body);
    column->addWidget(_picker);
    auto* header = new SheetHeader([title] { return title; }, [] { return appStrings().commonDone(); },
                                   [this] { pressDone(); });
    // Cancelling closes without calling _done, so pickPeople() returns no value.
    header->setOnCancel([this] { closeChatSheetOf(this); });
    auto* sheet = new KeyboardSheet(body, QMargins(16, 8, 16, 16), false, header, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(sheet);
    rebuild();
}

void PeopleSheet::remove(std::uint64_t userId)
{
    std::erase_if(_picked, [userId](const User& user) { return user.id() == userId; });
    rebuild();
}

// The list is handed over before closing, since pickPeople() reads it once the sheet has closed.
// Done with nobody picked gives an empty list, which differs from the missing value after a
// cancel.
void PeopleSheet::pressDone()
{
    if (_done)
        _done(_picked);
    closeChatSheetOf(this);
}

void PeopleSheet::rebuild()
{
    QLayout* list = _chosen->layout();
    // takeAt() hands over the item but does not delete it or its widget, so both are deleted here.
    // The old section goes at once, with the remove buttons in it.
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!_picked.empty()) {
        QList<QWidget*> rows;
        for (const User& user : _picked) {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("picked person"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(12, 6, 8, 6);
            line->setSpacing(12);
            line->addWidget(new GlossyAvatar(peopleLabel(user), 32, user.avatar_id(), false, {}, row));
            auto* label = new QLabel(peopleLabel(user), row);
            followSkinStyle(label, [](const KestuSkin& skin) {
                return QStringLiteral("%2; background: transparent; color: %1;")
                                     .arg(skin.text.name(), cssFontSize(15));
            });
            line->addWidget(label, 1);
            auto* removeButton = new IconButton(Icons::close, 18, row);
            removeButton->setObjectName(QStringLiteral("remove person"));
            removeButton->setToolTip(AppLocalizations::of(this).commonRemove());
            // Captured by value, because the user it comes from may be erased from _picked before
            // the tap has run its course.
            const std::uint64_t id = user.id();
            // Run from the event loop, after the button's own handler has ended, because remove()
            // rebuilds the section and deletes that button.
            removeButton->setOnTap([this, id] { QTimer::singleShot(0, this, [this, id] { remove(id); }); });
            line->addWidget(removeButton);
            rows << row;
        }
        list->addWidget(new FormSection(std::nullopt, rows, true));
    }
    _chosenGap->setVisible(!_picked.empty());
    // Runs after additions and removals alike: a person just picked disappears from the picker's
    // pool, and one removed is offered again.
    _picker->setExcluded(idsOfPeople(_picked));
}

QCoro::Task<std::optional<std::vector<User>>> pickPeople(QWidget* context, std::optional<std::vector<User>> pool,
                                                         std::vector<User> initial, QString title,
                                                         std::optional<QString> hint)
{
    // Shared with the sheet's callback, so the answer is still there when the sheet is gone. It
    // stays empty unless Done was pressed.
    auto result = std::make_shared<std::optional<std::vector<User>>>();
    auto* sheet = new PeopleSheet(title, std::move(initial), std::move(pool), std::move(hint),
                                  [result](std::vector<User> people) { *result = std::move(people); });
    auto showing = showChatSheet(context, sheet, ChatSheetLook{});
    co_await showing;
    co_return *result;
}

}  // namespace kestu
