// Web addresses that arrive from the server (a story's link, the Steam link of
// the account screen, link previews) are opened in the external browser only
// when they are plain web links.
#pragma once

#include <string_view>

class QUrl;

namespace kestu {

// True for a well-formed http or https address with a host; anything else
// (javascript:, file:, custom schemes, relative or broken text) is refused.
bool isOpenableWebLink(std::string_view url);
bool isOpenableWebLink(const QUrl& url);

}  // namespace kestu
