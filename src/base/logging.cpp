#include "base/logging.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace base {

namespace {

std::mutex g_mutex;
spdlog::sink_ptr g_sink;  // the TORVANEL_LOG file, or none

// A logger someone else registered under the module's name (a test's, say)
// is used as it is.
std::shared_ptr<spdlog::logger> module_logger(std::string_view name) {
    std::lock_guard lock(g_mutex);
    std::string key(name);
    if (auto existing = spdlog::get(key)) return existing;
    auto logger = std::make_shared<spdlog::logger>(key);
    if (g_sink) logger->sinks().push_back(g_sink);
    logger->set_level(g_sink ? spdlog::level::debug : spdlog::level::off);
    logger->flush_on(spdlog::level::debug);
    try {
        spdlog::register_logger(logger);
    } catch (const spdlog::spdlog_ex&) {
        // Registered by someone else meanwhile: theirs is the module's logger.
        if (auto existing = spdlog::get(key)) return existing;
    }
    return logger;
}

spdlog::level::level_enum spdlog_level(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return spdlog::level::debug;
        case LogLevel::info: return spdlog::level::info;
        case LogLevel::warn: return spdlog::level::warn;
        case LogLevel::error: return spdlog::level::err;
    }
    return spdlog::level::err;
}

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
    // Module loggers made before now (by a line logged before the start, or
    // under an earlier TORVANEL_LOG) are made again, onto this sink.
    spdlog::drop_all();
    // The library's default logger prints to the terminal: replace it. It is
    // also the "app_lib" module's logger, so it flushes like the others.
    auto fallback = std::make_shared<spdlog::logger>("app_lib");
    if (g_sink) fallback->sinks().push_back(g_sink);
    fallback->set_level(g_sink ? spdlog::level::debug : spdlog::level::off);
    fallback->flush_on(spdlog::level::debug);
    spdlog::set_default_logger(fallback);
}

void write_log(std::string_view module, LogLevel level, std::initializer_list<std::string_view> parts) {
    auto logger = module_logger(module);
    auto lvl = spdlog_level(level);
    if (!logger->should_log(lvl)) return;
    std::string text;
    for (std::string_view p : parts) text += p;
    logger->log(lvl, spdlog::string_view_t(text.data(), text.size()));
}

}  // namespace base
