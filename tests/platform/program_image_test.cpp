#include <gtest/gtest.h>

#include <dlfcn.h>

#include <stdexcept>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "platform/program_image.h"

namespace kestu::platform {
namespace {

// The resident size, in KiB, of the test program's own file mappings.
qint64 programImageResidentKiB()
{
    const QByteArray self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toUtf8();
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    bool ours = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 5 && words[0].contains('-') && !words[0].endsWith(':'))
            ours = words.size() >= 6 && words[5] == self;
        else if (ours && words.size() >= 2 && words[0] == "Rss:")
            total += words[1].toLongLong();
    }
    return total;
}

TEST(ProgramImage, TheLoadTimeTablesAreGivenBackAndNothingNeedsThem)
{
    const qint64 before = programImageResidentKiB();
    ASSERT_GT(before, 0);
    const std::size_t released = releaseLoadTimeTables();
    // This program's relocation table is about 300 KB.
    EXPECT_GT(released, std::size_t(64 * 1024));
    const qint64 after = programImageResidentKiB();
    EXPECT_LE(after, before - qint64(released / 1024) + 8) << "the given-back pages are no longer mapped";

    // What the program does later does not read them: exceptions unwind,
    // a library opens and its names resolve.
    bool caught = false;
    try {
        throw std::runtime_error("unwinds");
    } catch (const std::runtime_error& e) {
        caught = std::string(e.what()) == "unwinds";
    }
    EXPECT_TRUE(caught);
    void* library = dlopen(FAKE_STEAM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "SteamAPI_Shutdown"), nullptr);
    dlclose(library);
    // A second call harms nothing either.
    const qint64 beforeSecond = programImageResidentKiB();
    EXPECT_EQ(releaseLoadTimeTables(), released);
    EXPECT_LE(programImageResidentKiB(), beforeSecond);
}

}  // namespace
}  // namespace kestu::platform
