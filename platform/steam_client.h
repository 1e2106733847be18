// The Steam client library, loaded from beside the program when it is there.
// Nothing the library returns is used: loading it is what lets the Steam
// overlay and playtime work.
#pragma once

#include <string>

namespace kestu::platform {

class SteamClient {
public:
    static constexpr const char* kLibraryName = "libsteam_api.so";

    SteamClient() = default;
    ~SteamClient();
    SteamClient(const SteamClient&) = delete;
    SteamClient& operator=(const SteamClient&) = delete;

    // Loads the library from `folder` and starts its client API. The file must
    // be a regular file owned by this user or root and writable by nobody
    // else; otherwise it is not loaded. True when the library was loaded.
    bool loadFrom(const std::string& folder);
    bool isLoaded() const { return _handle != nullptr; }

    // Shuts the client API down (when the library has the call) and unloads it.
    void shutdown();

    // Why the last loadFrom() did not load anything; empty when it did or
    // when there simply was no library.
    const std::string& refusal() const { return _refusal; }

    // The folder of the running program.
    static std::string programFolder();

private:
    void* _handle = nullptr;
    std::string _refusal;
};

}  // namespace kestu::platform
