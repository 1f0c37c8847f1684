// What a verified installer holds for Linux: the new executable itself, or
// a gzip-compressed tar archive whose one entry is a regular file named
// "torvanel" (tar_entry.hpp). Either way the program must be one this
// machine runs (elf_check.hpp); anything else is refused.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/temp_file.hpp"

namespace updater {

inline constexpr std::string_view kInvalidFormat = "invalid updater binary format";

// The file to put in place of the executable: `installer` itself when it
// is the program, else the archive's entry, unpacked piece by piece (never
// held whole) into a new temporary file "`prefix`xxxxxx" beside it.
// Fails with kInvalidFormat, with "installer too large" when the archive
// unpacks to more than `max_bytes` (counted as it grows), or with the
// failure to read or write a file.
std::expected<base::files::TempFile, std::string> executable_from_installer(base::files::TempFile installer,
                                                                            const std::string& prefix,
                                                                            std::size_t max_bytes);

}  // namespace updater
