/*
 * Finds the program's folder, checks the library file's type, owner and mode before dlopen, and
 * holds the handle until shutdown(), which the destructor also calls.
 */
#include "platform/steam_client.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>

namespace kestu::platform {

SteamClient::~SteamClient() { shutdown(); }

std::string SteamClient::programFolder()
{
    std::array<char, PATH_MAX> buffer{};
    // readlink adds no terminator and cuts silently, so a result that fills the buffer counts as
    // cut and gives an empty folder.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || std::size_t(length) >= buffer.size())
        return {};
    std::string path(buffer.data(), std::size_t(length));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool SteamClient::loadFrom(const std::string& folder)
{
    _refusal.clear();
    // A second call keeps the loaded library and returns true.
    if (_handle || folder.empty())
        return _handle != nullptr;
    const std::string path = folder + "/" + kLibraryName;

    // A library that someone else could have put or changed there would run
    // with this user's rights: only a trusted file is loaded.
    struct stat st {};
    // lstat looks at a link itself, so a symbolic link fails the regular-file check below. When it
    // fails, as for a missing file, the refusal stays empty.
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        _refusal = path + " is not a regular file";
        return false;
    }
    if (st.st_uid != ::getuid() && st.st_uid != 0) {
        _refusal = path + " belongs to another user";
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        _refusal = path + " is writable by other users";
        return false;
    }

    _handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!_handle) {
        const char* error = ::dlerror();
        _refusal = error ? error : "cannot load " + path;
        return false;
    }
    using InitFlat = int (*)(char*);
    // A library without this symbol still counts as loaded, and so does one whose start fails.
    if (auto init = reinterpret_cast<InitFlat>(::dlsym(_handle, "SteamAPI_InitFlat"))) {
        std::array<char, 1024> message{};
        init(message.data());
    }
    return true;
}

void SteamClient::shutdown()
{
    if (!_handle)
        return;
    using Shutdown = void (*)();
    // Has to run while the library is still mapped, so before dlclose.
    if (auto stop = reinterpret_cast<Shutdown>(::dlsym(_handle, "SteamAPI_Shutdown")))
        stop();
    ::dlclose(_handle);
    _handle = nullptr;
}

}  // namespace kestu::platform
