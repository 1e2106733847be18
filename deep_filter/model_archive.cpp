/*
 * Unpacks the model archive into four strings and reads the settings text into a nested map.
 * readModelArchive walks the tar entries once, lets modelArchiveSlot choose the string each path
 * fills, and returns either all four files or nothing. parseModelConfig is lenient and skips lines
 * it cannot use, so judging the values is left to those who look them up, such as modelConfigInt.
 */
#include "deep_filter/model_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <charconv>
#include <memory>
#include <sstream>

namespace kestu::df {

namespace {

// The file a path names, if it is one of the four: "name" or "folder/name".
std::string* modelArchiveSlot(ModelFiles& files, const std::string& path)
{
    const auto slash = path.find('/');
    std::string name = path;
    // "model/enc.onnx" passes; "./enc.onnx", "/enc.onnx" and "a/b/enc.onnx" name no slot and are
    // skipped like unrelated files.
    if (slash != std::string::npos) {
        const std::string folder = path.substr(0, slash);
        name = path.substr(slash + 1);
        if (folder.empty() || folder == "." || folder == ".." || name.find('/') != std::string::npos)
            return nullptr;
    }
    if (name == "config.ini")
        return &files.config;
    if (name == "enc.onnx")
        return &files.encoder;
    if (name == "erb_dec.onnx")
        return &files.erbDecoder;
    if (name == "df_dec.onnx")
        return &files.dfDecoder;
    return nullptr;
}

std::string modelConfigTrim(const std::string& text)
{
    // The "\r" matters for files with CRLF line ends, as getline strips just the "\n".
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<ModelFiles> readModelArchive(const void* data, std::size_t size)
{
    if (!data || size == 0 || size > kModelArchiveMaxBytes)
        return std::nullopt;
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
    if (!reader)
        return std::nullopt;
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), data, size) != ARCHIVE_OK)
        return std::nullopt;
    ModelFiles files;
    int found = 0;
    archive_entry* entry = nullptr;
    // Skipped entries count too. An archive of exactly 64 entries still loads, because its end is
    // seen before the limit is tested.
    for (int entries = 0;; ++entries) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK || entries >= kModelArchiveMaxEntries)
            return std::nullopt;
        const char* path = archive_entry_pathname(entry);
        std::string* slot = path ? modelArchiveSlot(files, path) : nullptr;
        if (!slot)
            continue;  // not read
        // The declared size is checked before it sizes the string, so a header cannot demand more
        // than the cap. Zero sizes are refused, which makes a non-empty slot the sign of a
        // duplicate, even one from another folder.
        const la_int64_t declared = archive_entry_size(entry);
        if (archive_entry_filetype(entry) != AE_IFREG || !slot->empty() || declared <= 0
            || std::size_t(declared) > kModelFileMaxBytes)
            return std::nullopt;
        slot->resize(std::size_t(declared));
        std::size_t have = 0;
        // A read may return less than asked for. Ending before the declared size rejects the whole
        // archive.
        while (have < slot->size()) {
            const la_ssize_t got = archive_read_data(reader.get(), slot->data() + have, slot->size() - have);
            if (got <= 0)
                return std::nullopt;
            have += std::size_t(got);
        }
        ++found;
    }
    if (found != 4 || files.config.empty() || files.encoder.empty() || files.erbDecoder.empty()
        || files.dfDecoder.empty())
        return std::nullopt;
    return files;
}

// Keys ahead of the first header land under the empty section name, and a repeated key keeps its
// last value. Only the first "=" splits, so "a = b = c" gives key "a" and value "b = c".
ModelConfig parseModelConfig(const std::string& text)
{
    ModelConfig config;
    std::istringstream lines(text);
    std::string line;
    std::string section;
    while (std::getline(lines, line)) {
        line = modelConfigTrim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = modelConfigTrim(line.substr(1, line.size() - 2));
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        config[section][modelConfigTrim(line.substr(0, eq))] = modelConfigTrim(line.substr(eq + 1));
    }
    return config;
}

int modelConfigInt(const ModelConfig& config, const std::string& key, int fallback)
{
    const auto section = config.find("df");
    if (section == config.end())
        return fallback;
    const auto it = section->second.find(key);
    if (it == section->second.end())
        return fallback;
    int value = 0;
    const std::string& text = it->second;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text or a number beyond int's range gives the fallback, not a partial value.
    return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

}  // namespace kestu::df
