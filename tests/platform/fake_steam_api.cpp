// Stands in for the Steam client library: records each call in the file
// named by FAKE_STEAM_RECORD.
#include <cstdio>
#include <cstdlib>

namespace {
void record(const char* call)
{
    const char* path = std::getenv("FAKE_STEAM_RECORD");
    if (!path)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", call);
        std::fclose(file);
    }
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int SteamAPI_InitFlat(char* message)
{
    message[0] = '\0';
    record("init");
    return 0;
}

extern "C" __attribute__((visibility("default"))) void SteamAPI_Shutdown() { record("shutdown"); }
