/*
 * Gives tests a scratch folder that cleans up after itself, repeatable content to write into it,
 * and ways to check the result from outside the code under test. A test holds a TempDir for as
 * long as it needs the files and builds paths from it with operator/. Bytes from Pattern can be
 * compared directly or reduced to a checksum with Crc32. Arguments for RunCommand go through
 * ShellQuote first, because the command string is parsed by a shell.
 */
#pragma once
// Helpers shared by the storage tests: a temporary folder, patterned content, file bytes,
// running an external tool.

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/storage/storage.h"

namespace storage_test {

// The modes the tests open documents with: read-write or read-only, unshared.
inline constexpr std::uint32_t kRwx = platform::STGM_READWRITE | platform::STGM_SHARE_EXCLUSIVE;
inline constexpr std::uint32_t kRx = platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE;

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorell-storage-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so it needs the string's own writable
        // buffer, and path_ is taken only afterwards. If this throws, the destructor does not run
        // and nothing is removed.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // Removing entries needs write and search permission on the folder, which a test may have
        // taken away. The error_code overloads keep the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Deterministic bytes that differ per seed and per offset.
inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    // Arithmetic wraps modulo 2^32, so results are the same on each run. With seed 0, x starts at
    // 12345, the first step gives 3554416254, and bits 16 to 23 yield 0xDC. The low bits are
    // skipped because they repeat with short periods in this kind of generator.
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

// Reflected CRC-32, one table lookup per byte. The table is built on the first call and then
// reused. Empty input gives 0, since the initial and final inversions cancel.
inline std::uint32_t Crc32(const std::vector<std::uint8_t>& data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// A file that cannot be opened reads as an empty vector, the same as an empty file.
inline std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct CommandResult {
    int exitCode = -1;
    std::string output;  // stdout only
};

// The output is drained to its end before pclose, so a command that prints more than the pipe
// holds can finish. exitCode is -1 if the pipe could not be opened or the shell did not exit
// normally.
inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single-quotes a word for /bin/sh.
inline std::string ShellQuote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') {
            // Closes the quoted run, adds an escaped quote and opens a new run: it's becomes
            // 'it'\''s'. An empty word becomes '', which still counts as an argument.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace storage_test
