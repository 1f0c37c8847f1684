#include "launch_options.hpp"

#include <charconv>
#include <cstddef>
#include <string_view>

namespace program {

bool asks_version(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--version") return true;
    return false;
}

std::optional<LaunchOptions> read_launch_options(const std::vector<std::string>& args, std::string& error) {
    LaunchOptions options;
    // The walk for "--hidden" starts with the program's own path.
    for (const std::string& a : args)
        if (a == "--hidden") options.hidden = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--headless") {
            options.headless = true;
        } else if (a == "--port") {
            int port = -1;
            const std::string next = i + 1 < args.size() ? args[++i] : "";
            auto r = std::from_chars(next.data(), next.data() + next.size(), port);
            if (r.ec != std::errc() || r.ptr != next.data() + next.size() || port < 0 || port > 65535) {
                error = "--port needs a number from 0 to 65535";
                return std::nullopt;
            }
            options.port = port;
        }
        // Anything else is left alone: a start at login or a hand-over may
        // bring arguments of their own.
    }
    return options;
}

}  // namespace program
