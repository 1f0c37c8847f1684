/*
 * Tells which build is running, from the application's configuration and the constants of the
 * generated header, with the text rules kept apart from those sources.
 */
#include "shell/identity.hpp"

#include <fmt/format.h>

#include "build_stamp.hpp"  // generated at every build

namespace shell {

std::string app_version() { return std::string(shell::app_config().version); }

std::string kind_of_identifier(std::string_view identifier) {
    return identifier.ends_with(".dev") ? "開発版" : "";
}

std::string app_kind(shell::AppHandle& app) { return kind_of_identifier(app.config->identifier); }

// Only the time is padded: 3, 7, 9, 5 gives "3/7 09:05".
std::string format_build_stamp(int month, int day, int hour, int minute) {
    return fmt::format("{}/{} {:02}:{:02}", month, day, hour, minute);
}

std::string build_stamp() {
    return format_build_stamp(build_info::kMonth, build_info::kDay, build_info::kHour, build_info::kMinute);
}

}  // namespace shell
