// What a verified installer holds for Linux: the new executable itself (an
// ELF file) or a gzip-compressed tar archive whose one entry is a regular
// file named "torvanel". Anything else is refused.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace updater {

inline constexpr std::string_view kInvalidFormat = "invalid updater binary format";

// The executable's bytes, or kInvalidFormat. An archive that unpacks to more
// than `max_bytes` is refused as "installer too large".
std::expected<std::string, std::string> executable_from_installer(std::string_view installer, std::size_t max_bytes);

}  // namespace updater
