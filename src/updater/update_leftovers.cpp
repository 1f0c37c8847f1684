/*
 * Builds the names of an update's temporary files and later recognises them among the files beside
 * the executable. Writing and removal agree only through the shape of the name, so a change to
 * update_temp_prefix has to be matched in remove_update_leftovers.
 */
#include "updater/update_leftovers.hpp"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/leftovers.hpp"

namespace updater {

namespace {

constexpr std::size_t kRandomPart = 6;  // mkostemp's "XXXXXX"

bool is_random_part(std::string_view s) {
    return s.size() == kRandomPart &&
           std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}

}  // namespace

std::string update_temp_prefix(const std::filesystem::path& executable) {
    // For "torvanel" run as process 4321 this gives ".torvanel.4321.".
    return "." + executable.filename().string() + "." + std::to_string(::getpid()) + ".";
}

std::size_t remove_update_leftovers(const std::filesystem::path& executable, std::stop_token stop) {
    const std::string start = "." + executable.filename().string() + ".";
    // Asked at most once, and only when a file of the old naming is there.
    std::optional<bool> others_run;
    auto orphaned = [&](std::string_view name) {
        if (!name.starts_with(start)) return false;
        name.remove_prefix(start.size());
        // A name with a process id has a dot in the remainder and cannot pass this test, so the
        // two namings do not mix.
        if (is_random_part(name)) {
            if (!others_run) others_run = base::leftovers::others_run(executable);
            return !*others_run;
        }
        const auto dot = name.find('.');
        if (dot == std::string_view::npos || !is_random_part(name.substr(dot + 1))) return false;
        // If no id can be read, the file is kept.
        auto pid = base::leftovers::pid_in(name.substr(0, dot));
        return pid && base::leftovers::process_gone(*pid);
    };
    return base::leftovers::remove_orphans(executable.parent_path(), orphaned, stop);
}

}  // namespace updater
