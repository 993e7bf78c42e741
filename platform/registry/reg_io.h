#pragma once
// Files of the settings store: where the hives live, reading one, and saving
// one so that a crash at any moment leaves either the old or the new file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry_detail {

// QUORELL_USER_HIVE, else $XDG_CONFIG_HOME/CorvalaQuorell/user.reg, else
// ~/.config/CorvalaQuorell/user.reg.
std::string UserHivePath();
// QUORELL_MACHINE_HIVE, else <installation prefix>/share/CorvalaQuorell/machine.reg.
std::string MachineHivePath();
// The installation prefix of the machine hive; empty restores the prefix the
// library was built for.
void SetInstallPrefix(std::string prefix);

// Larger hive files are refused rather than read into memory.
inline constexpr std::size_t kMaxHiveFileSize = 64u << 20;

// Reads the whole file. Returns 0 or an errno value (ENOENT for a missing file,
// EFBIG beyond kMaxHiveFileSize).
int ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out);

// Writes a sibling temporary file, flushes it to disk, renames it over path and
// flushes the directory. The parent directory is created when missing. The
// file keeps the permissions of the file it replaces (0644 when new). Returns 0
// or the errno value of the step that failed (the temporary file is removed).
// After a successful save, the temporary files that earlier saves of path left
// behind (path.tmp-XXXXXX, no longer locked by a save in progress) are removed.
int WriteFileAtomically(const std::string& path, std::string_view data);

}  // namespace platform::registry_detail
