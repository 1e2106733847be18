#include <gtest/gtest.h>

#include <dlfcn.h>

#include <stdexcept>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include "platform/program_image.h"

namespace kestu::platform {
namespace {

// The resident size, in KiB, of the file mappings of the test program
// itself, or of its shared libraries whose file name starts with `library`.
qint64 imageResidentKiB(const QByteArray& library = {})
{
    const QByteArray self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toUtf8();
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    bool counted = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 5 && words[0].contains('-') && !words[0].endsWith(':')) {
            const QByteArray path = words.size() >= 6 ? words[5] : QByteArray();
            const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
            counted = library.isEmpty() ? path == self : name.startsWith(library) && name.contains(".so");
        } else if (counted && words.size() >= 2 && words[0] == "Rss:") {
            total += words[1].toLongLong();
        }
    }
    return total;
}

TEST(ProgramImage, TheLoadTimeTablesAreGivenBackAndNothingNeedsThem)
{
    const qint64 before = imageResidentKiB();
    const qint64 qtBefore = imageResidentKiB("libQt6Core");
    ASSERT_GT(before, 0);
    ASSERT_GT(qtBefore, 0);
    const std::size_t released = releaseLoadTimeTables();
    // This program's relocation table is about 300 KB, Qt Core's 140 KB.
    EXPECT_GT(released, std::size_t(400 * 1024));
    EXPECT_LE(imageResidentKiB(), before - 64) << "the program's own pages are no longer mapped";
    EXPECT_LE(imageResidentKiB("libQt6Core"), qtBefore - 64) << "nor those of the libraries it loaded";

    // What the program does later does not read them: exceptions unwind,
    // the libraries' code runs, a library opens and its names resolve.
    bool caught = false;
    try {
        throw std::runtime_error("unwinds");
    } catch (const std::runtime_error& e) {
        caught = std::string(e.what()) == "unwinds";
    }
    EXPECT_TRUE(caught);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^un(\\w+)s$")).match(QStringLiteral("unwinds")).hasMatch());
    void* library = dlopen(FAKE_STEAM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "SteamAPI_Shutdown"), nullptr);
    dlclose(library);
    // A second call harms nothing either.
    const qint64 beforeSecond = imageResidentKiB();
    EXPECT_EQ(releaseLoadTimeTables(), released);
    EXPECT_LE(imageResidentKiB(), beforeSecond);
}

}  // namespace
}  // namespace kestu::platform
