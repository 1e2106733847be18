// The texts of posts: the placeholder tokens the server writes into generated
// posts turned into the user's language, one-line previews, and the texts
// that come in two languages instead of from the catalogue.
#pragma once

#include <QtCore/QString>

namespace kestu {

class AppLocalizations;

// True when the catalogue's language is Russian: the texts built in two
// languages show their Russian form then, else their English one.
bool russianUi(const AppLocalizations& strings);
QString russianOrEnglish(const AppLocalizations& strings, const QString& russian, const QString& english);

// Every "{{key}}" or "{{key|argument}}" replaced; unknown keys stay as written.
QString localizePost(const QString& text, const AppLocalizations& strings);
// localizePost without the "**" marks, for one-line previews.
QString previewPost(const QString& text, const AppLocalizations& strings);
// The notice on a post the automatic filter kept out of the public feed.
QString postFeedFiltered(const AppLocalizations& strings);

}  // namespace kestu
