// The largest installer the updater takes, announced or received, and the
// text of its refusal.
#pragma once

#include <cstddef>
#include <string_view>

namespace updater {

inline constexpr std::size_t kMaxInstallerBytes = std::size_t{512} << 20;  // 512 MiB
inline constexpr std::string_view kTooLarge = "installer too large";

}  // namespace updater
