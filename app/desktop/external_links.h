// Links from outside the program: the post link it was started with, and
// the links later starts hand over. Each goes where a tapped link of ours
// goes: a post, an invite or a profile is raised on the event bus, which
// keeps it until the shell listens.
#pragma once

#include <QtCore/QString>

namespace kestu {

// True when `text` is one of our own links and was routed.
bool routeExternalLink(const QString& text);

// Routes the start link and, from now on, every handed-over link. Once.
void listenForExternalLinks();

}  // namespace kestu
