// Links that leave the program for the user's browser.
#pragma once

class QUrl;

namespace kestu {

// Tells the user, on the window's snack bar, that a link could not be opened.
void tellLinkCouldNotOpen();

// Opens `url` in the user's browser; when the system cannot, tells the user
// so. False then.
bool openWebLink(const QUrl& url);

}  // namespace kestu
