/*
 * Unpacks one archive inside a fresh temporary folder and judges the result from the file system
 * alone. The tree around the target is listed before and after unpacking and the two maps are
 * compared; then the links inside the target are followed to see where they end. The sandbox
 * object owns the temporary folder and removes it on every return.
 */
#include "tests/fuzz/outside_inputs.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/update_archive.h"
#include "tests/fuzz/input_support.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>

namespace kestu::fuzzing {

namespace {

// A sandbox for one input, gone after it: "outside" holds files a bad
// archive might reach, "in" the folder unpacked into.
struct ArchiveSandbox {
    std::string root;
    ArchiveSandbox()
    {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a string it may
        // change.
        std::string pattern = QDir::tempPath().toStdString() + "/velk-fuzz-archive-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        char real[PATH_MAX];
        // Links are later compared with this path by prefix after realpath. If the temporary
        // folder were itself reached through a link, an unresolved root would make inner links
        // seem to lead out.
        root = realpath(pattern.c_str(), real) ? real : pattern;
        QDir().mkpath(QString::fromStdString(root + "/outside/bin"));
        QFile marker(QString::fromStdString(root + "/outside/bin/sh"));
        if (marker.open(QIODevice::WriteOnly))
            marker.write("outside");
    }
    ~ArchiveSandbox() { QDir(QString::fromStdString(root)).removeRecursively(); }
    // The target sits beside bin, so an entry named ../bin/sh would land on the marker file.
    std::string target() const { return root + "/outside/in"; }
};

// Path → size and mode of everything under `dir`, links not followed, the
// folder `skip` left out.
void listTree(const std::string& dir, const std::string& skip, std::map<std::string, std::string>& out)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + '/' + name;
        // The target is expected to change, so neither it nor its contents are listed.
        if (path == skip)
            continue;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            continue;
        out[path] = std::to_string(st.st_size) + ':' + std::to_string(st.st_mode) + ':' + std::to_string(st.st_mtime);
        if (S_ISDIR(st.st_mode))
            listTree(path, skip, out);
    }
    closedir(d);
}

// Where `path` leads when followed as far as it exists; the rest is put
// after the deepest part that does, ".." taking one part off.
std::string followed(const std::string& path, int depth = 0)
{
    char real[PATH_MAX];
    // realpath succeeds just when the whole path exists; the steps below handle a path with a
    // missing part.
    if (realpath(path.c_str(), real))
        return real;
    const auto slash = path.rfind('/');
    // The depth limit ends links that point at each other; the path is then returned as it stands.
    if (slash == std::string::npos || slash == 0 || depth > 256)
        return path;
    const std::string parent = followed(path.substr(0, slash), depth + 1);
    const std::string last = path.substr(slash + 1);
    // A dangling link: follow its text from its folder.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char text[PATH_MAX];
        // readlink adds no terminating zero, so one byte is kept free for it.
        const ssize_t n = readlink(path.c_str(), text, sizeof text - 1);
        if (n > 0) {
            text[n] = '\0';
            // A relative text counts from the link's own folder: in/l with the text ../new becomes
            // in/../new and ends at new, beside in.
            return text[0] == '/' ? followed(text, depth + 1) : followed(parent + '/' + text, depth + 1);
        }
    }
    // Takes one part off by text, as the parent may not exist: with a missing, in/a/.. gives in.
    // At the top it stays at /.
    if (last == "..") {
        const auto up = parent.rfind('/');
        return up == std::string::npos || up == 0 ? std::string("/") : parent.substr(0, up);
    }
    if (last == "." || last.empty())
        return parent;
    return parent + '/' + last;
}

// The first link under `dir` that leads outside `inside`, or empty.
std::string linkLeadingOut(const std::string& dir, const std::string& inside)
{
    std::string found;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return found;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + '/' + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            const std::string to = followed(path);
            // The slash matters: without it a sibling such as /r/in2 would pass as lying inside
            // /r/in.
            if (to != inside && to.rfind(inside + '/', 0) != 0) {
                found = path + " -> " + to;
                break;
            }
        } else if (S_ISDIR(st.st_mode)) {
            // Since lstat was used, just real folders are entered, so a link to a folder cannot
            // cause a loop.
            found = linkLeadingOut(path, inside);
            if (!found.empty())
                break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

std::string updateArchiveInput(const std::uint8_t* data, std::size_t size)
{
    const ArchiveSandbox sandbox;
    const std::string archive = archiveOfInput(data, size);
    const std::string file = sandbox.root + "/input.tar.gz";
    {
        // The inner block closes the file, and so flushes it, before the unpacker opens it.
        QFile out(QString::fromStdString(file));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return "cannot write the input";
        out.write(archive.data(), qint64(archive.size()));
    }
    const std::string target = sandbox.target();
    QDir(QString::fromStdString(target)).removeRecursively();
    QDir().mkpath(QString::fromStdString(target));
    std::map<std::string, std::string> before, after;
    // Taken once the archive is written and the target made, because both alter the listed tree;
    // making the target also changes the modification time of its parent.
    listTree(sandbox.root, target, before);

    std::string broken;
    bool refused = false;
    try {
        platform::unpackArchive(QString::fromStdString(file), QString::fromStdString(target));
    } catch (const std::runtime_error& e) {
        refused = true;
        if (std::string(e.what()).empty())
            broken = "refused without a reason";
    }
    listTree(sandbox.root, target, after);
    // These checks run after a refusal too, and a finding here replaces the missing-reason text
    // set above.
    if (before != after)
        broken = "something outside the folder changed";
    else if (const std::string out = linkLeadingOut(target, target); !out.empty())
        broken = "a link leads out: " + out;
    else if (refused && !QDir(QString::fromStdString(target)).isEmpty())
        broken = "a refused archive left something in the folder";
    // Anything the archive left behind goes, whatever it was.
    QDir(QString::fromStdString(target)).removeRecursively();
    return broken;
}

}  // namespace kestu::fuzzing
