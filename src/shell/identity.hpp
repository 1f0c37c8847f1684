// Which build is running: version, kind and build stamp.
#pragma once

#include <string>

#include "shell/app_handle.hpp"

namespace shell {

std::string app_version();
// "開発版" for an identifier ending in ".dev", otherwise empty.
std::string app_kind(shell::AppHandle& app);
// month/day hh:mm of the moment this executable was built.
std::string build_stamp();

// The rules behind the two above, for any identifier and any four numbers.
std::string kind_of_identifier(std::string_view identifier);
std::string format_build_stamp(int month, int day, int hour, int minute);

}  // namespace shell
