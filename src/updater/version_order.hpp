// Semantic-version precedence: major, minor and patch by number; a
// pre-release sorts below its release, pre-release identifiers compare one
// by one (numbers by value and below words, words by their bytes, a shorter
// list below a longer one it starts); build metadata does not count.
#pragma once

#include <string_view>

#include "shell/app_config.hpp"

namespace updater {

// Negative, zero or positive as `a` sorts below, level with or above `b`.
int compare_versions(const shell::SemVer& a, const shell::SemVer& b);

// True only when both texts are semantic versions and `offered` is newer.
bool is_newer(std::string_view offered, std::string_view running);

}  // namespace updater
