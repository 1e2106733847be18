// The fixed templates a new workspace page can start from, in English and
// Russian. Bodies are document block markup, one block per line.
#pragma once

#include <utility>

#include <QtCore/QList>
#include <QtCore/QString>

namespace kestu {

struct DocTemplate {
    QString id;    // "meeting", "requirements", "decision", "howto", "retro"
    QString icon;  // the name of the picker's icon
};

// The templates in the picker's order.
const QList<DocTemplate>& docTemplates();

// The title and one-line description of a template; two empty strings for an
// unknown id (ids compare exactly).
std::pair<QString, QString> docTemplateWords(const QString& id, bool russian);

// The body of a template; empty for an unknown id.
QString docTemplateBody(const QString& id, bool russian);

}  // namespace kestu
