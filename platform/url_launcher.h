// Opening addresses outside the program: the system hands a web address to
// the user's browser. Everything that leaves for the browser goes through
// here, so tests put a recording launcher in its place.
#pragma once

#include <memory>

class QUrl;

namespace kestu::platform {

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // False when the system could not open `url`.
    virtual bool open(const QUrl& url) = 0;
};

// The launcher in use: the system's, unless another was put in its place.
UrlLauncher& urlLauncher();
// Puts `launcher` in place; null puts the system's back.
void setUrlLauncher(std::unique_ptr<UrlLauncher> launcher);

}  // namespace kestu::platform
