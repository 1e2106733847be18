// A shared library opened the first time a feature needs it rather than at
// start: the media, call and camera stacks map hundreds of libraries that
// the sign-in screen and the chat list never use.
//
// The library is opened once per process (any thread, the first caller
// waits); a failure is kept with its reason, so the feature shows its own
// failure text instead of the program failing to start.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace kestu::platform {

class LazyLibrary {
public:
    // `names` are tried in order: a file name goes through the system's
    // search path, a name with a slash is taken as it stands.
    explicit LazyLibrary(std::vector<std::string> names);
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // Opens the library on first call; false (with error()) when it cannot.
    bool load();
    // Opens it on a thread of its own, so a later load() finds it ready
    // instead of holding up the caller.
    void preload();
    bool isLoaded() const { return _handle.load() != nullptr; }
    // Why the library could not be opened; empty before a failed load().
    std::string error() const;
    // The address of an exported name; null when the library or the name is
    // missing.
    void* symbol(const char* name);
    // Looks `name` up into `entry` (a function pointer); the first name that
    // is missing is told in `missing`, which is left as it was otherwise.
    template <typename Entry>
    void lookUp(Entry& entry, const char* name, std::string& missing)
    {
        entry = reinterpret_cast<Entry>(symbol(name));
        if (!entry && missing.empty())
            missing = "the library lacks " + std::string(name);
    }

private:
    std::vector<std::string> _names;
    std::once_flag _once;
    std::atomic<void*> _handle{nullptr};
    mutable std::mutex _mutex;
    std::string _error;
};

// Where the program's own modules lie: beside the program, else the build
// folder's module folder (test programs run from other folders).
std::vector<std::string> programModulePaths(const std::string& fileName);

// The entry `name` (a function pointer) of a module, opening it on first
// call; null when the module cannot be opened or lacks the name, with why in
// `why`.
template <typename Entry>
Entry moduleEntry(LazyLibrary& library, const char* name, std::string& why)
{
    Entry entry = nullptr;
    if (!library.load())
        why = library.error();
    else
        library.lookUp(entry, name, why);
    return entry;
}

}  // namespace kestu::platform
