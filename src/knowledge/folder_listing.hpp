// Looking at folders the user's tools own, without ever failing: a test
// that cannot be made is false, an entry that cannot be read is passed over.
#pragma once

#include <filesystem>
#include <system_error>

#include "base/text_helpers.hpp"

namespace knowledge {

// Links are followed.
inline bool is_folder(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}
inline bool is_file(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

// Calls fn(entry) for each readable entry in the platform's order until fn
// returns false; false when the folder cannot be listed.
template <class Fn>
bool for_each_entry(const std::filesystem::path& folder, Fn&& fn) {
    std::error_code ec;
    std::filesystem::directory_iterator listing(folder, ec);
    if (ec) return false;
    while (auto entry = base::next_readable_dir_entry(listing))
        if (!fn(*entry)) break;
    return true;
}

}  // namespace knowledge
