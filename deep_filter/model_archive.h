// The deep filter's model archive: a gzip-compressed tar with "config.ini",
// "enc.onnx", "erb_dec.onnx" and "df_dec.onnx". An archive is untrusted input:
// it is read in memory only, only those four names are read (at the top or
// inside one folder), every size is capped, and anything unexpected gives none.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace kestu::df {

struct ModelFiles {
    std::string config;
    std::string encoder;
    std::string erbDecoder;
    std::string dfDecoder;
};

// Limits: the archive itself, one file, and the number of entries looked at.
constexpr std::size_t kModelArchiveMaxBytes = std::size_t(64) << 20;
constexpr std::size_t kModelFileMaxBytes = std::size_t(32) << 20;
constexpr int kModelArchiveMaxEntries = 64;

std::optional<ModelFiles> readModelArchive(const void* data, std::size_t size);

// The model's settings from config.ini: section → key → value.
using ModelConfig = std::map<std::string, std::map<std::string, std::string>>;
ModelConfig parseModelConfig(const std::string& text);
// An integer setting of section [df], or `fallback` when absent or not a number.
int modelConfigInt(const ModelConfig& config, const std::string& key, int fallback);

}  // namespace kestu::df
