// The lines one module logs while the object lives, as "LEVEL TEXT\n".
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

class CapturedLog {
public:
    // Attaches to the module's registered logger, or registers a new one, which stays registered
    // after this object is gone.
    explicit CapturedLog(const std::string& module) {
        logger_ = spdlog::get(module);
        if (!logger_) {
            logger_ = std::make_shared<spdlog::logger>(module);
            spdlog::register_logger(logger_);
        }
        // Saved before the change to debug, so the destructor can put it back.
        level_ = logger_->level();
        logger_->set_level(spdlog::level::debug);
        // Holds the last 64 lines; older ones drop out, so a test that logs more sees only the
        // tail.
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        sink_->set_pattern("%l %v");
        logger_->sinks().push_back(sink_);
    }
    ~CapturedLog() {
        auto& sinks = logger_->sinks();
        // Removes just this object's sink, leaving the logger's others in place.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        logger_->set_level(level_);
    }
    // A copy would share the sink, and the first one destroyed would detach it for both.
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const { return sink_->last_formatted(); }
    std::string text() const {
        std::string out;
        for (const auto& line : lines()) out += line;
        return out;
    }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    spdlog::level::level_enum level_ = spdlog::level::off;
};

}  // namespace test_support
