/*
 * Holds the one table of functions through which the page's decoration and content widgets are
 * made, and fills it with the plain forms. Two entries have a working plain form here, the section
 * tabs and the content settings; the others start empty. The table is handed out by reference, so
 * a replaced entry is what each later call finds.
 */
#include "app/screens/entity/entity_seams.h"

#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/settings_controls.h"

namespace kestu {

namespace {

// The plain tabs: the main wall, then each section by its title.
QWidget* entityPlainSectionTabs(const Profile& profile, const QString& chosen, std::function<void(QString)> choose,
                                QWidget* parent)
{
    // Without sections there is no tab row at all, so the caller must expect null.
    if (profile.content().sections_size() == 0)
        return nullptr;
    QStringList labels{appStrings().profileWall()};
    QStringList ids{QString()};
    int selected = 0;
    for (const ProfileSection& section : profile.content().sections()) {
        const QString id = QString::fromStdString(section.id());
        // The size is read before the id is added, so it equals the new tab's index: with only the
        // wall in the list, the first section gets 1. An id that matches nothing leaves the wall
        // selected.
        if (id == chosen)
            selected = int(ids.size());
        ids << id;
        labels << QString::fromStdString(section.title());
    }
    auto* tabs = new SegmentedTabs(
        labels, selected,
        [ids, choose = std::move(choose)](int index) {
            // The index is looked up in the lambda's own copy of the ids, which outlives this
            // function; index 0 gives the empty id of the wall.
            if (index >= 0 && index < ids.size() && choose)
                choose(ids[index]);
        },
        {}, parent);
    tabs->setObjectName(QStringLiteral("section tabs"));
    return tabs;
}

// The plain content settings: who may post on the wall and whether reviews
// show on the page.
QWidget* entityPlainContentSettings(ProfileContent* content, bool, bool enabled, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const AppLocalizations& s = appStrings();
    // Both switches write straight into `content` through a raw pointer, so the message must
    // outlive the rows.
    auto* guests = new SwitchRow(s.profileWallGuests(), QString(), content->wall_guests(),
                                 [content](bool on) { content->set_wall_guests(on); });
    guests->setObjectName(QStringLiteral("content wall guests"));
    auto* reviews = new SwitchRow(s.profileShowReviews(), QString(), content->show_work_reviews(),
                                  [content](bool on) { content->set_show_work_reviews(on); });
    reviews->setObjectName(QStringLiteral("content reviews"));
    column->addWidget(guests);
    column->addWidget(reviews);
    box->setEnabled(enabled);
    return box;
}

}  // namespace

EntityPageSeams& entityPageSeams()
{
    // An empty std::function throws when called, so callers test an entry first.
    static EntityPageSeams seams{
        .backdrop = {},
        .cover = {},
        .ornament = {},
        .styledName = {},
        .effectButton = {},
        .sectionTabs = entityPlainSectionTabs,
        .wallComposer = {},
        .contentSettings = entityPlainContentSettings,
    };
    return seams;
}

}  // namespace kestu
