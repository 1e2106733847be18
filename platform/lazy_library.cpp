/*
 * Opens a shared library on demand with dlopen, once per LazyLibrary object, and finds its
 * symbols. load(), preload() and symbol() share one call_once, so concurrent callers wait for a
 * single attempt, and a failed attempt is not repeated. The handle is not closed again.
 */
#include "platform/lazy_library.h"

#include <dlfcn.h>

#include <thread>

#include "module_dir.h"
#include "platform/steam_client.h"

namespace kestu::platform {

LazyLibrary::LazyLibrary(std::vector<std::string> names)
    : _names(std::move(names))
{
}

bool LazyLibrary::load()
{
    std::call_once(_once, [this] {
        std::string reasons;
        for (const std::string& name : _names) {
            // RTLD_NOW: a missing symbol is found here, not in the middle of
            // a call. Local: the library's names stay its own.
            if (void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                _handle.store(handle);
                return;
            }
            // dlerror() clears its message when read, so it is called once per failure and the
            // result kept.
            const char* reason = ::dlerror();
            if (!reasons.empty())
                reasons += "; ";
            reasons += reason ? reason : name + ": could not be opened";
        }
        // The lock is for error(), which may run on another thread while this one is still
        // loading.
        std::lock_guard lock(_mutex);
        _error = reasons.empty() ? std::string("no library to open") : reasons;
    });
    return isLoaded();
}

void LazyLibrary::preload()
{
    if (isLoaded())
        return;
    // The detached thread uses this object and nobody joins it, so the object must outlive the
    // load.
    std::thread([this] { load(); }).detach();
}

std::string LazyLibrary::error() const
{
    std::lock_guard lock(_mutex);
    return _error;
}

void* LazyLibrary::symbol(const char* name)
{
    if (!load())
        return nullptr;
    return ::dlsym(_handle.load(), name);
}

std::vector<std::string> programModulePaths(const std::string& fileName)
{
    std::vector<std::string> paths;
    const std::string folder = SteamClient::programFolder();
    if (!folder.empty())
        paths.push_back(folder + '/' + fileName);
    const std::string built = KESTU_MODULE_DIR;
    // When both folders are the same, the path is listed once.
    if (!built.empty() && built != folder)
        paths.push_back(built + '/' + fileName);
    return paths;
}

}  // namespace kestu::platform
