#include "base/logging.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>

namespace base {

namespace {

std::mutex g_mutex;
spdlog::sink_ptr g_sink;  // the TORVANEL_LOG file, or none

}  // namespace

void init_logging() {
    std::lock_guard lock(g_mutex);
    const char* path = std::getenv("TORVANEL_LOG");
    if (path && *path) {
        try {
            g_sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path);
        } catch (const spdlog::spdlog_ex&) {
            g_sink = nullptr;  // an unwritable log file must not stop the program
        }
    }
    // The library's default logger prints to the terminal: replace it.
    auto fallback = std::make_shared<spdlog::logger>("app_lib");
    if (g_sink) fallback->sinks().push_back(g_sink);
    fallback->set_level(g_sink ? spdlog::level::debug : spdlog::level::off);
    spdlog::set_default_logger(fallback);
}

std::shared_ptr<spdlog::logger> module_logger(const std::string& name) {
    std::lock_guard lock(g_mutex);
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(name);
    if (g_sink) logger->sinks().push_back(g_sink);
    logger->set_level(g_sink ? spdlog::level::debug : spdlog::level::off);
    logger->flush_on(spdlog::level::debug);
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace base
