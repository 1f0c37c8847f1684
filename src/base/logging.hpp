// Logging by module ("dispatch", "lib", "app_lib", ...), each module its own
// spdlog logger of that name. Nothing is written unless TORVANEL_LOG names a
// file; then every module logs there. spdlog itself stays in logging.cpp, so
// a file that logs pays for a function call, not for the library's templates.
#pragma once

#include <initializer_list>
#include <string_view>

namespace base {

enum class LogLevel { debug, info, warn, error };

// Once at start, before anything is logged.
void init_logging();

// One line in `module`'s log: the parts joined without separators. They are
// joined only when the line will be written.
void write_log(std::string_view module, LogLevel level, std::initializer_list<std::string_view> parts);

inline void log_debug(std::string_view module, std::initializer_list<std::string_view> parts) {
    write_log(module, LogLevel::debug, parts);
}
inline void log_info(std::string_view module, std::initializer_list<std::string_view> parts) {
    write_log(module, LogLevel::info, parts);
}
inline void log_warn(std::string_view module, std::initializer_list<std::string_view> parts) {
    write_log(module, LogLevel::warn, parts);
}
inline void log_error(std::string_view module, std::initializer_list<std::string_view> parts) {
    write_log(module, LogLevel::error, parts);
}

}  // namespace base
