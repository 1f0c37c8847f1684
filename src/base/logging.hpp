// Logging goes through spdlog with the module as logger name. No sink is
// installed unless TORVANEL_LOG names a file; then every module logs there.
#pragma once

#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace base {

// Once at start, before any logger is used.
void init_logging();

// The logger of a module ("dispatch", "lib", "app_lib", ...).
std::shared_ptr<spdlog::logger> module_logger(const std::string& name);

}  // namespace base
