// Where page decoration and a person's page content plug into the entity
// page and its editor. Each seam has a plain form, used until the decoration
// screens register their own.
#pragma once

#include <functional>

#include <QtCore/QString>

#include "kestu.pb.h"

class QWidget;

namespace kestu {

struct EntityPageSeams {
    // Behind a person's whole page (the page background); null: none.
    std::function<QWidget*(const Profile& profile, QWidget* parent)> backdrop;
    // Behind the identity line, reaching the top of the page; null: none.
    std::function<QWidget*(const Profile& profile, QWidget* parent)> cover;
    // The layer the identity line lies in; the plain form is the line itself.
    std::function<QWidget*(const Profile& profile, QWidget* line, QWidget* parent)> ornament;
    // The name of the identity line: 17 pixels, bold, at most two lines.
    std::function<QWidget*(const Profile& profile, const QString& name, QWidget* parent)> styledName;
    // The frame of one of the page's flat buttons; the plain form is the
    // button itself.
    std::function<QWidget*(const Profile& profile, QWidget* button, QWidget* parent)> effectButton;
    // The tabs over a person's content sections; `choose` gets the chosen id
    // (empty: the main wall).
    std::function<QWidget*(const Profile& profile, const QString& chosen, std::function<void(QString)> choose,
                           QWidget* parent)>
        sectionTabs;
    // The composer of a person's wall; null: none.
    std::function<QWidget*(const Profile& profile, const QString& section, bool guest, QWidget* parent)>
        wallComposer;
    // The content settings of the own page's editor, editing `content`.
    std::function<QWidget*(ProfileContent* content, bool isPublic, bool enabled, QWidget* parent)> contentSettings;
};

// The seams in use; the plain forms until something replaces one.
EntityPageSeams& entityPageSeams();

}  // namespace kestu
