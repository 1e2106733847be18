/*
 * Offers the places a post can go to as a list of rows and hands back the one tapped.
 * chooseStudioTarget() starts two loads, opens the sheet at once and lets fillStudioTargetSheet()
 * wait for both; setLoaded() then redraws the list a single time with their results. Until then
 * the rows come from the profile and the current target alone. rebuild() makes _rows and the row
 * widgets together, so a widget's index matches its entry in _rows. A tap travels as pick(index),
 * then answer(index + 1), to the waiting coroutine.
 */
#include "app/studio/studio_target_sheet.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "kestu_profile.pb.h"

namespace kestu {

namespace {

constexpr Icon studioTargetFolderIcon{0xe2c7};
// Shared by the row widgets and by the card height in rebuild(), which counts rows by it; the two
// must agree or the card no longer fits its list.
constexpr int studioTargetRowHeight = 52;

// One row: its icon, the label and a check mark on the current target.
class StudioTargetRow final : public Pressable {
public:
    StudioTargetRow(PostTarget target, bool current, QWidget* parent)
        : Pressable(parent)
        , _target(std::move(target))
        , _current(current)
    {
        setFixedHeight(studioTargetRowHeight);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        // The kind is asked first, so a channel keeps its own icon even if its section is set; a
        // target with neither is the plain wall.
        const Icon icon = _target.kind == QLatin1String("channel") ? Icons::campaign
                          : !_target.section.isEmpty()             ? studioTargetFolderIcon
                                                                   : Icons::person;
        paintIcon(p, icon, QRectF(16, 0, 28, height()), 22, skin.subtext);
        QFont f = font();
        f.setPixelSize(textPx(15));
        p.setFont(f);
        p.setPen(skin.text);
        // The label starts right of the icon and stops 48 pixels before the edge, and the check
        // mark starts at 44, so the two never overlap. A row 400 wide leaves 400 - 56 - 48 = 296
        // pixels, and longer labels are elided.
        const QRect label(56, 0, width() - 56 - 48, height());
        p.drawText(label, Qt::AlignVCenter | Qt::AlignLeading,
                   p.fontMetrics().elidedText(_target.label, Qt::ElideRight, label.width()));
        if (_current)
            paintIcon(p, Icons::check, QRectF(width() - 44, 0, 28, height()), 22, skin.accent);
    }

private:
    PostTarget _target;
    bool _current;
};

// The thin bar that closes the list while the loads run.
class StudioTargetBar final : public QWidget {
public:
    explicit StudioTargetBar(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(3);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const KestuSkin& skin = skinOf(this);
        p.fillRect(rect(), skin.hairline);
        // The accent part does not move: it covers the left third, 186 of 560 pixels.
        p.fillRect(QRect(0, 0, width() / 3, height()), skin.accent);
    }
};

// Waits for the sections, then the channels, and fills the sheet once. The loads already run by
// then, so waiting in turn does not delay the second one. The sheet is held by QPointer because
// the user may close it before the loads end.
QCoro::Task<void> fillStudioTargetSheet(QPointer<StudioTargetSheet> sheet,
                                        Future<std::vector<PostTarget>> sections,
                                        Future<std::vector<PostTarget>> channels)
{
    std::vector<PostTarget> sectionTargets;
    std::vector<PostTarget> channelTargets;
    // Each load has its own try block, so a failed one leaves just its own list empty and the
    // other is still shown.
    try {
        sectionTargets = co_await sections;
    } catch (...) {
    }
    try {
        for (auto& target : co_await channels)
            if (target.kind == QLatin1String("channel"))
                channelTargets.push_back(std::move(target));
    } catch (...) {
    }
    // Runs after failures too, since setLoaded() is also what ends the loading state and hides the
    // bar.
    if (sheet)
        sheet->setLoaded(std::move(sectionTargets), std::move(channelTargets));
}

}  // namespace

// With profile P, sections A and B, no channels and current B, the result is P, A, B. Before the
// loads the same call without sections gives P, B, so an entry's index can change once they
// finish.
std::vector<PostTarget> studioTargetRows(const std::optional<PostTarget>& profile,
                                         const std::vector<PostTarget>& sections,
                                         const std::vector<PostTarget>& channels,
                                         const std::optional<PostTarget>& current)
{
    std::vector<PostTarget> rows;
    const auto add = [&rows](const PostTarget& target) {
        // A linear search through the rows so far; it keeps the first occurrence and drops later
        // equals.
        if (std::find(rows.begin(), rows.end(), target) == rows.end())
            rows.push_back(target);
    };
    if (profile)
        add(*profile);
    for (const auto& target : sections)
        add(target);
    for (const auto& target : channels)
        add(target);
    // Comes last so that a current target found in no other list still has a row to carry the
    // check mark.
    if (current)
        add(*current);
    return rows;
}

// Takes the profile by value because the coroutine uses its id after the wait, when a caller's
// object may be gone.
QCoro::Task<std::vector<PostTarget>> loadProfileSectionTargets(PostTarget profile)
{
    std::vector<PostTarget> targets;
    try {
        auto loading = api::profile(session().api(), QStringLiteral("user"), profile.id);
        const std::optional<Profile> page = co_await loading;
        // An empty answer is treated like a failed load: no sections.
        if (page)
            for (const auto& section : page->content().sections())
                targets.push_back({QStringLiteral("user"), profile.id, QString::fromStdString(section.title()),
                                   QString::fromStdString(section.id())});
    } catch (...) {
        // No sections then; the channels still show.
    }
    co_return targets;
}

StudioTargetSheet::StudioTargetSheet(QWidget* window, std::optional<PostTarget> current,
                                     std::optional<PostTarget> profile)
    : WindowModal(window, [] {
        WindowModal::Look look;
        look.atBottom = true;
        look.maxWidth = 560;
        return look;
    }(), 0)
    , _current(std::move(current))
    , _profile(std::move(profile))
{
    setObjectName(QStringLiteral("studioTargetSheet"));
    QWidget* box = card();
    _column = new QVBoxLayout(box);
    _column->setContentsMargins(0, 10, 0, 12);
    _column->setSpacing(0);
    auto* handle = new QWidget(box);
    handle->setFixedSize(36, 4);
    handle->setObjectName(QStringLiteral("dragHandle"));
    onSkinChange(handle, [handle] {
        handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(skinOf(handle).hairline.name()));
    });
    _column->addWidget(handle, 0, Qt::AlignHCenter);
    auto* title = new QLabel(box);
    title->setObjectName(QStringLiteral("title"));
    QFont f = title->font();
    f.setPixelSize(textPx(17));
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    title->setContentsMargins(20, 12, 20, 8);
    followSkinText(title, &KestuSkin::text);
    onLanguageChange(title, [title] { title->setText(AppLocalizations::of(title).composePostTo()); });
    _column->addWidget(title);
    _list = new QWidget(box);
    // The layout installs itself on _list, which is why rebuild() reaches it through layout() and
    // no member keeps it.
    new QVBoxLayout(_list);
    _list->layout()->setContentsMargins(0, 0, 0, 0);
    _list->layout()->setSpacing(0);
    _column->addWidget(_list);
    _bar = new StudioTargetBar(box);
    _column->addWidget(_bar);
    // Takes up the spare height when the card's minimum is taller than its rows.
    _column->addStretch(1);
    // Runs before open(), so the sheet appears with the rows that need no load.
    rebuild();
    open();
}

void StudioTargetSheet::setLoaded(std::vector<PostTarget> sections, std::vector<PostTarget> channels)
{
    _sections = std::move(sections);
    _channels = std::move(channels);
    // Must be cleared before rebuild(), which ignores _sections and _channels while it is set.
    _loading = false;
    rebuild();
}

void StudioTargetSheet::rebuild()
{
    _rows = _loading ? studioTargetRows(_profile, {}, {}, _current)
                     : studioTargetRows(_profile, _sections, _channels, _current);
    // takeAt() only detaches an item from the layout, so the widget and the item are both deleted
    // here; otherwise the old rows would stay as children of _list.
    while (QLayoutItem* item = _list->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        auto* row = new StudioTargetRow(_rows[i], _current && _rows[i] == *_current, _list);
        row->setObjectName(QStringLiteral("targetRow%1").arg(i));
        // The tap holds the index, not the target, so it is valid only for the _rows of this same
        // rebuild.
        row->setOnTap([this, i] { pick(int(i)); });
        _list->layout()->addWidget(row);
    }
    _bar->setVisible(_loading);
    // Between 28 % and 65 % of the window's height.
    const int windowHeight = parentWidget() ? parentWidget()->height() : 800;
    // In a window 800 high the limits are 224 and 520: three rows want 60 + 156 + 20 = 236 and get
    // it, two want 184 and get 224, ten want 600 and get 520.
    const int wanted = 60 + int(_rows.size()) * studioTargetRowHeight + 20;
    card()->setFixedHeight(std::clamp(wanted, int(windowHeight * 0.28), int(windowHeight * 0.65)));
}

void StudioTargetSheet::resizeEvent(QResizeEvent* event)
{
    // The card's height limits depend on the window's height, so a new size needs them worked out
    // again.
    rebuild();
    WindowModal::resizeEvent(event);
}

QCoro::Task<std::optional<PostTarget>> chooseStudioTarget(QWidget* context, std::optional<PostTarget> current,
                                                          std::optional<PostTarget> profile)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    const AppLocalizations& texts = AppLocalizations::of(window);
    // Both loads start together.
    Future<std::vector<PostTarget>> sections = futureOf(
        profile ? loadProfileSectionTargets(*profile) : []() -> QCoro::Task<std::vector<PostTarget>> { co_return {}; }());
    Future<std::vector<PostTarget>> channels = futureOf(loadPostTargets(texts));
    QPointer<StudioTargetSheet> sheet = new StudioTargetSheet(window, current, profile);
    runLogged(fillStudioTargetSheet(sheet, sections, channels), QStringLiteral("studio targets"));
    const int answer = co_await qCoro(sheet.data(), &StudioTargetSheet::answered);
    // pick() answers the index plus one, which leaves 0 and below to mean no choice: the third row
    // arrives as 3 and is read as rows[2]. The sheet itself may also be gone after the wait, so it
    // is checked before its rows are touched.
    if (!sheet || answer <= 0)
        co_return std::nullopt;
    const auto& rows = sheet->rows();
    if (answer - 1 >= int(rows.size()))
        co_return std::nullopt;
    co_return rows[std::size_t(answer - 1)];
}

}  // namespace kestu
