// The program as a user starts it maps none of the playback, call or camera
// stacks: neither its link line nor its memory at the sign-in screen holds
// them. Each is opened the first time its feature needs it.
#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include "tests/support/mapped_libraries.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

// File-name prefixes of what the start must leave out: libmpv and FFmpeg's
// libraries, GStreamer with webrtcbin, the program's call and device modules,
// Qt Multimedia with its backends, the sound server's client library, the
// updater's archive library, the audio tag reader, and the document reader's
// libzip with the libcrypto it brings (also the uploads' digests), the
// updater's signature library, Qt PDF with its image decoder and its module,
// rlottie with its module, Qt OpenGL with its widget and the module of the
// video's OpenGL view, and no shared copy of the XML and HTML parsers the
// readers use.
const QStringList programMapsLeftOut = {
    QStringLiteral("libmpv.so"),          QStringLiteral("libavcodec.so"),
    QStringLiteral("libavformat.so"),     QStringLiteral("libavfilter.so"),
    QStringLiteral("libswscale.so"),      QStringLiteral("libgstreamer-1.0.so"),
    QStringLiteral("libgstwebrtc-1.0.so"), QStringLiteral("libkestu_call_media.so"),
    QStringLiteral("libkestu_media_devices.so"), QStringLiteral("libgstreamermediaplugin.so"),
    QStringLiteral("libffmpegmediaplugin.so"), QStringLiteral("libQt6Multimedia.so"),
    QStringLiteral("libpulse.so"),        QStringLiteral("libarchive.so"),
    QStringLiteral("libtag.so"),          QStringLiteral("libkestu_audio_tags.so"),
    QStringLiteral("libzip.so"),          QStringLiteral("libcrypto.so"),
    QStringLiteral("libsodium.so"),       QStringLiteral("libQt6Pdf.so"),
    QStringLiteral("libopenjp2.so"),      QStringLiteral("libkestu_pdf.so"),
    QStringLiteral("librlottie.so"),      QStringLiteral("libkestu_lottie.so"),
    QStringLiteral("libQt6OpenGL.so"),    QStringLiteral("libQt6OpenGLWidgets.so"),
    QStringLiteral("libkestu_gl_view.so"), QStringLiteral("libpugixml.so"),
    QStringLiteral("libgumbo.so"),
};

// The left-out libraries among the paths in `text` (lines of ldd or of
// /proc/PID/maps).
QStringList programMapsFound(const QByteArray& text)
{
    QStringList found;
    for (const QByteArray& line : text.split('\n')) {
        for (const QByteArray& word : line.split(' ')) {
            const QByteArray name = word.mid(word.lastIndexOf('/') + 1);
            for (const QString& prefix : programMapsLeftOut)
                if (name.startsWith(prefix.toUtf8()) && !found.contains(prefix))
                    found << prefix;
        }
    }
    return found;
}

TEST(ProgramMaps, TheLinkLineHoldsNoPlaybackCallOrCameraLibrary)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(KESTU_PROGRAM)});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QByteArray listed = ldd.readAllStandardOutput();
    ASSERT_TRUE(listed.contains("libQt6Widgets.so")) << listed.toStdString();
    EXPECT_EQ(programMapsFound(listed), QStringList());
}

// A test program takes the call and device stacks as the program does, as
// modules opened on first use: CTest starts one process per test, and each
// would otherwise map and relocate GStreamer, Qt Multimedia and the sound
// server's client before its test begins. This program makes no call.
TEST(ProgramMaps, ATestProgramStartsWithoutTheCallOrDeviceStacks)
{
    ASSERT_TRUE(tests::libraryMapped(QStringLiteral("libQt6Widgets.so")));
    const QStringList mapped = tests::librariesMapped({QStringLiteral("libgstreamer-1.0.so"),
                                                       QStringLiteral("libgstwebrtc-1.0.so"),
                                                       QStringLiteral("libQt6Multimedia.so"), QStringLiteral("libpulse.so")});
    EXPECT_TRUE(mapped.isEmpty()) << mapped.join(QLatin1Char(' ')).toStdString();
}

// Starts the program in `home` as a user would, offscreen, without desktop
// services or a server; true once its sign-in screen drew its first frame.
bool programMapsStartAtSignIn(QProcess& program, const QTemporaryDir& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(name), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No desktop services: the secret service and the rest stay silent.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    // A loopback port nothing listens on: the sign-in screen needs no server.
    environment.insert(QStringLiteral("KESTU_SERVER"), QStringLiteral("127.0.0.1:9"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KESTU_PROGRAM), {});
    if (!program.waitForStarted(5000))
        return false;
    const QString log = home.filePath(QStringLiteral("Velk/Velk/kestu.log"));
    const bool shown = tests::waitUntil(
        [&] {
            QFile file(log);
            return program.state() == QProcess::Running && file.open(QIODevice::ReadOnly)
                   && file.readAll().contains("startup: sign-in shown");
        },
        30000);
    // Let the screen draw and settle before reading what it mapped.
    return shown && tests::waitUntil(
                        [&] {
                            QFile file(log);
                            return file.open(QIODevice::ReadOnly) && file.readAll().contains("startup: first frame");
                        },
                        10000);
}

void programMapsStop(QProcess& program)
{
    program.terminate();
    if (!program.waitForFinished(10000))
        program.kill();
}

// The program's maps at the sign-in screen, read before it is stopped;
// empty when it never got there, with what it printed in `output`.
QByteArray programMapsAtSignIn(std::string& output)
{
    QTemporaryDir home;
    QProcess program;
    const bool shown = home.isValid() && programMapsStartAtSignIn(program, home);
    QByteArray maps;
    QFile file(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    if (shown && file.open(QIODevice::ReadOnly))
        maps = file.readAll();
    programMapsStop(program);
    output = program.readAll().toStdString();
    return maps;
}

TEST(ProgramMaps, TheSignInScreenMapsNoPlaybackCallOrCameraLibrary)
{
    std::string output;
    const QByteArray maps = programMapsAtSignIn(output);
    ASSERT_FALSE(maps.isEmpty()) << output;
    ASSERT_TRUE(maps.contains("libQt6Widgets.so"));
    EXPECT_EQ(programMapsFound(maps), QStringList());
}

// Nothing the start does compiles a text pattern: the log's lines that
// cannot hold a secret skip the redaction pattern. Compiled, it costs the
// pattern engine's compiler and its machine code (writable and executable
// anonymous memory), before the first frame.
TEST(ProgramMaps, TheSignInScreenHoldsNoCompiledPattern)
{
    std::string output;
    const QByteArray maps = programMapsAtSignIn(output);
    ASSERT_FALSE(maps.isEmpty()) << output;
    ASSERT_TRUE(maps.contains("libQt6Core.so"));
    std::vector<std::string> compiled;
    for (const QByteArray& line : maps.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2 && words[1].startsWith("rwx") && (words.size() < 6 || !words[5].startsWith('/')))
            compiled.push_back(line.toStdString());
    }
    EXPECT_EQ(compiled, std::vector<std::string>());
}

// The pages of the load-time relocation table (.rela.dyn) of the file mapped
// into process `pid` whose path is `path` or whose file name starts with
// `path`, which the process holds resident, and how many whole pages the
// table spans; -1 where no such file is mapped or it has no such table.
std::pair<int, int> programMapsResidentTablePages(qint64 pid, const QByteArray& path)
{
    // The file, and where its first page is mapped in the process.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {-1, -1};
    std::uint64_t base = 0;
    QByteArray mapped;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 6 || words[2].toULongLong(nullptr, 16) != 0)
            continue;
        const QByteArray name = words[5].mid(words[5].lastIndexOf('/') + 1);
        if (words[5] == path || name.startsWith(path)) {
            base = words[0].split('-').front().toULongLong(nullptr, 16);
            mapped = words[5];
            break;
        }
    }
    QFile elf(QString::fromUtf8(mapped));
    if (base == 0 || !elf.open(QIODevice::ReadOnly))
        return {-1, -1};
    const QByteArray image = elf.readAll();
    if (image.size() < qsizetype(sizeof(Elf64_Ehdr)))
        return {-1, -1};
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.constData());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.constData() + header->e_shoff);
    const char* names = image.constData() + sections[header->e_shstrndx].sh_offset;
    std::uint64_t table = 0, tableSize = 0;
    for (int i = 0; i < header->e_shnum; ++i)
        if (std::strcmp(names + sections[i].sh_name, ".rela.dyn") == 0) {
            table = sections[i].sh_addr;
            tableSize = sections[i].sh_size;
        }
    if (tableSize == 0)
        return {-1, -1};
    const std::uint64_t page = 4096;
    const std::uint64_t from = (base + table + page - 1) / page, to = (base + table + tableSize) / page;
    QFile pagemap(QStringLiteral("/proc/%1/pagemap").arg(pid));
    if (to <= from || !pagemap.open(QIODevice::ReadOnly) || !pagemap.seek(qint64(from * 8)))
        return {-1, -1};
    const QByteArray entries = pagemap.read(qint64((to - from) * 8));
    int resident = 0;
    for (qsizetype at = 0; at + 8 <= entries.size(); at += 8) {
        std::uint64_t entry = 0;
        std::memcpy(&entry, entries.constData() + at, 8);
        resident += (entry >> 63) & 1;
    }
    return {resident, int(to - from)};
}

// Once its first frame is drawn, the program holds neither its own nor its
// libraries' load-time relocation tables: the loader read them once.
TEST(ProgramMaps, TheSignInScreenHoldsNoLoadTimeRelocationTable)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    ASSERT_TRUE(programMapsStartAtSignIn(program, home)) << program.readAll().toStdString();
    const QByteArray self = QFileInfo(QStringLiteral(KESTU_PROGRAM)).canonicalFilePath().toUtf8();
    std::pair<int, int> own, widgets;
    const bool givenBack = tests::waitUntil(
        [&] {
            own = programMapsResidentTablePages(program.processId(), self);
            widgets = programMapsResidentTablePages(program.processId(), "libQt6Widgets.so");
            return own.first == 0 && widgets.first == 0;
        },
        10000);
    programMapsStop(program);
    // Both tables span many pages: the check has something to see.
    EXPECT_GT(own.second, 16);
    EXPECT_GT(widgets.second, 16);
    EXPECT_TRUE(givenBack) << "resident: " << own.first << " of " << own.second << " pages of the program's, "
                           << widgets.first << " of " << widgets.second << " of Qt Widgets'";
}


// Which pages from `fromPage` up to `toPage` process `pid` holds resident;
// empty where its page map cannot be read.
std::vector<bool> programMapsResidentPages(qint64 pid, std::uint64_t fromPage, std::uint64_t toPage)
{
    QFile pagemap(QStringLiteral("/proc/%1/pagemap").arg(pid));
    if (toPage <= fromPage || !pagemap.open(QIODevice::ReadOnly) || !pagemap.seek(qint64(fromPage * 8)))
        return {};
    const QByteArray entries = pagemap.read(qint64((toPage - fromPage) * 8));
    if (entries.size() != qsizetype((toPage - fromPage) * 8))
        return {};
    std::vector<bool> resident;
    for (qsizetype at = 0; at + 8 <= entries.size(); at += 8) {
        std::uint64_t entry = 0;
        std::memcpy(&entry, entries.constData() + at, 8);
        resident.push_back((entry >> 63) & 1);
    }
    return resident;
}

// Where the program's first page is mapped in process `pid`; 0 where it is not.
std::uint64_t programMapsLoadBase(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    const QByteArray self = QFileInfo(QStringLiteral(KESTU_PROGRAM)).canonicalFilePath().toUtf8();
    if (maps.open(QIODevice::ReadOnly))
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() >= 6 && words[5] == self && words[2].toULongLong(nullptr, 16) == 0)
                return words[0].split('-').front().toULongLong(nullptr, 16);
        }
    return 0;
}

// The names the start order (runner/startup_order.txt) lists.
QSet<QByteArray> programMapsStartOrder()
{
    QFile file(QStringLiteral(KESTU_START_ORDER));
    QSet<QByteArray> order;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                order.insert(line.trimmed());
    return order;
}

// The program's file, read whole, and its sections by name.
struct ProgramImage {
    QByteArray bytes;
    std::vector<std::pair<const char*, const Elf64_Shdr*>> sections;

    const Elf64_Shdr* named(const char* name) const
    {
        for (const auto& [sectionName, section] : sections)
            if (std::strcmp(sectionName, name) == 0)
                return section;
        return nullptr;
    }
    const Elf64_Shdr* symbolTable() const
    {
        for (const auto& entry : sections)
            if (entry.second->sh_type == SHT_SYMTAB)
                return entry.second;
        return nullptr;
    }
};

// No sections where the file cannot be read or is too short for an ELF header.
ProgramImage programMapsImage()
{
    ProgramImage image;
    QFile file(QStringLiteral(KESTU_PROGRAM));
    if (!file.open(QIODevice::ReadOnly))
        return image;
    image.bytes = file.readAll();
    if (image.bytes.size() < qsizetype(sizeof(Elf64_Ehdr)))
        return image;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.bytes.constData());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.bytes.constData() + header->e_shoff);
    const char* names = image.bytes.constData() + sections[header->e_shstrndx].sh_offset;
    for (int i = 0; i < header->e_shnum; ++i)
        image.sections.emplace_back(names + sections[i].sh_name, &sections[i]);
    return image;
}

// The code of the program's own that its start runs: the functions of the
// start order (runner/startup_order.txt) lie together at the front of its
// code. Each first touch of a page of code maps the 64 KB around it, so a
// function the start runs that the order lacks pulls in a block of
// scattered code. At the sign-in screen the program holds few pages of its
// code past the ordered functions; many means the order has fallen behind
// the start (tools/startup_order.py makes it again).
TEST(ProgramMaps, TheSignInScreenRunsCodeFromTheStartOrder)
{
    const ProgramImage elf = programMapsImage();
    const QByteArray& image = elf.bytes;
    const Elf64_Shdr* text = elf.named(".text");
    const Elf64_Shdr* symbols = elf.symbolTable();
    ASSERT_NE(text, nullptr);
    if (!symbols)
        GTEST_SKIP() << "the program has no symbol table to place its functions by";
    const QSet<QByteArray> order = programMapsStartOrder();
    ASSERT_FALSE(order.isEmpty());
    // Where the ordered functions end.
    const char* symbolNames = image.constData() + elf.sections[symbols->sh_link].second->sh_offset;
    const auto* symbol = reinterpret_cast<const Elf64_Sym*>(image.constData() + symbols->sh_offset);
    const auto* symbolsEnd = symbol + symbols->sh_size / sizeof(Elf64_Sym);
    std::uint64_t orderedEnd = text->sh_addr;
    int ordered = 0;
    for (; symbol < symbolsEnd; ++symbol) {
        if (ELF64_ST_TYPE(symbol->st_info) != STT_FUNC || symbol->st_value < text->sh_addr
            || symbol->st_value >= text->sh_addr + text->sh_size || !order.contains(symbolNames + symbol->st_name))
            continue;
        orderedEnd = std::max<std::uint64_t>(orderedEnd, symbol->st_value + symbol->st_size);
        ++ordered;
    }
    ASSERT_GT(ordered, 1000);

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    ASSERT_TRUE(programMapsStartAtSignIn(program, home)) << program.readAll().toStdString();
    const std::uint64_t base = programMapsLoadBase(program.processId());
    // The code past the ordered functions and the block the last of them
    // maps around itself.
    const std::uint64_t page = 4096, around = 64 * 1024;
    const std::uint64_t from = (base + orderedEnd + around) / page, to = (base + text->sh_addr + text->sh_size) / page;
    const std::vector<bool> pages = base ? programMapsResidentPages(program.processId(), from, to)
                                         : std::vector<bool>();
    programMapsStop(program);
    ASSERT_EQ(pages.size(), to - from);
    const auto resident = std::count(pages.begin(), pages.end(), true);
    // A few blocks: code that runs only without a server, or only now and
    // then; with the order behind the start it was some thirty.
    EXPECT_LE(resident * page, 10 * around) << resident << " pages of code past the start order's "
                                            << ordered << " functions";
}


// The read-only data of the program's own that its start reads lies
// together too: the tables the start order names, with the jump tables of
// its functions, sit in front of .rodata (.rodata.start), the literals
// follow, and the tables the start never reads (the other languages' texts,
// the parsers' tables, ...) lie past both. Each first touch of a page maps
// the 64 KB around it, so an unread table beside a read one is paged in with
// it. At the sign-in screen few pages of the unread tables are resident;
// many means the start reads data the order lacks (tools/startup_order.py
// makes it again) or the tables are not laid out by it.
TEST(ProgramMaps, TheSignInScreenReadsDataFromTheStartOrder)
{
    const ProgramImage elf = programMapsImage();
    const QByteArray& image = elf.bytes;
    const Elf64_Shdr* rodata = elf.named(".rodata");
    const Elf64_Shdr* startTables = elf.named(".rodata.start");
    // The protocol's encoded descriptors, between the two: read whole when
    // they are read at all.
    const Elf64_Shdr* descriptors = elf.named("protodesc_cold");
    const Elf64_Shdr* symbols = elf.symbolTable();
    ASSERT_NE(rodata, nullptr);
    // The span read: the start's tables in front of .rodata, and .rodata.
    const std::uint64_t dataFrom = startTables ? std::min(startTables->sh_addr, rodata->sh_addr) : rodata->sh_addr;
    const std::uint64_t dataTo = rodata->sh_addr + rodata->sh_size;
    if (!symbols)
        GTEST_SKIP() << "the program has no symbol table to place its data by";
    const QSet<QByteArray> order = programMapsStartOrder();
    ASSERT_FALSE(order.isEmpty());
    // The program's tables in .rodata, and whether the order names each.
    struct Table {
        std::uint64_t from, to;
        bool ordered;
    };
    std::vector<Table> tables;
    const char* symbolNames = image.constData() + elf.sections[symbols->sh_link].second->sh_offset;
    const auto* symbol = reinterpret_cast<const Elf64_Sym*>(image.constData() + symbols->sh_offset);
    const auto* symbolsEnd = symbol + symbols->sh_size / sizeof(Elf64_Sym);
    std::uint64_t orderedBytes = 0, orderedEnd = dataFrom;
    int namedTables = 0;
    for (; symbol < symbolsEnd; ++symbol) {
        if (ELF64_ST_TYPE(symbol->st_info) != STT_OBJECT || symbol->st_size == 0 || symbol->st_value < dataFrom
            || symbol->st_value >= dataTo)
            continue;
        const bool named = order.contains(symbolNames + symbol->st_name);
        namedTables += named ? 1 : 0;
        const bool ordered = named || (descriptors && symbol->st_value >= descriptors->sh_addr
                                       && symbol->st_value < descriptors->sh_addr + descriptors->sh_size);
        tables.push_back({symbol->st_value, symbol->st_value + symbol->st_size, ordered});
        if (ordered) {
            orderedBytes += symbol->st_size;
            orderedEnd = std::max<std::uint64_t>(orderedEnd, symbol->st_value + symbol->st_size);
        }
    }
    // The order names the tables the start reads, and they lie at the front.
    ASSERT_GT(namedTables, 100);
    EXPECT_LE(orderedEnd - dataFrom, orderedBytes + orderedBytes / 4)
        << "the start's tables are spread over " << (orderedEnd - dataFrom) << " bytes of read-only data";

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    ASSERT_TRUE(programMapsStartAtSignIn(program, home)) << program.readAll().toStdString();
    const std::uint64_t base = programMapsLoadBase(program.processId());
    const std::uint64_t page = 4096;
    const std::uint64_t from = (base + dataFrom) / page;
    const std::uint64_t to = (base + dataTo + page - 1) / page;
    const std::vector<bool> resident = base ? programMapsResidentPages(program.processId(), from, to)
                                            : std::vector<bool>();
    programMapsStop(program);
    ASSERT_EQ(resident.size(), to - from);
    // The bytes of unread tables on resident pages.
    std::uint64_t unreadResident = 0, unread = 0;
    for (const Table& table : tables) {
        if (table.ordered)
            continue;
        unread += table.to - table.from;
        for (std::uint64_t at = table.from; at < table.to;) {
            const std::uint64_t pageEnd = ((base + at) / page + 1) * page - base;
            const std::uint64_t end = std::min(pageEnd, table.to);
            if (resident[(base + at) / page - from])
                unreadResident += end - at;
            at = end;
        }
    }
    // A block or two, where unread tables border the literals or a read one
    // (about 30 KB); with the tables in the compiler's order, 450 KB.
    EXPECT_LE(unreadResident, 2 * 64 * 1024) << unreadResident << " bytes of the " << unread
                                             << " of tables the start does not read are resident";
}

// The unwind tables (.gcc_except_table, .eh_frame_hdr, .eh_frame) are read
// only when an exception is thrown, which the start never does: at the
// sign-in screen none of their pages is resident. The protocol's encoded
// descriptors, which every start once read whole, lay between them, so the
// 64 KB around those brought in about 100 KB of them; they now lie with the
// start's other tables, in front of .rodata.
TEST(ProgramMaps, TheSignInScreenHoldsNoUnwindTable)
{
    const ProgramImage image = programMapsImage();
    std::vector<std::pair<std::string, const Elf64_Shdr*>> tables;
    for (const char* name : {".gcc_except_table", ".eh_frame_hdr", ".eh_frame"})
        if (const Elf64_Shdr* table = image.named(name))
            tables.emplace_back(name, table);
    ASSERT_EQ(tables.size(), 3u);

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    ASSERT_TRUE(programMapsStartAtSignIn(program, home)) << program.readAll().toStdString();
    const std::uint64_t base = programMapsLoadBase(program.processId());
    const std::uint64_t page = 4096;
    std::vector<std::pair<std::string, int>> resident;
    for (const auto& [name, table] : tables) {
        // The whole pages of the table: its first and last may hold a neighbour's bytes.
        const std::uint64_t from = (base + table->sh_addr + page - 1) / page;
        const std::uint64_t to = (base + table->sh_addr + table->sh_size) / page;
        const std::vector<bool> pages = base ? programMapsResidentPages(program.processId(), from, to)
                                             : std::vector<bool>();
        resident.emplace_back(name, pages.size() == to - from ? int(std::count(pages.begin(), pages.end(), true)) : -1);
    }
    programMapsStop(program);
    for (const auto& [name, pages] : resident)
        EXPECT_EQ(pages, 0) << name << ": " << pages << " pages resident";
}

}  // namespace
}  // namespace kestu
