// Looking at folders the user's tools own, without ever failing: a test
// that cannot be made is false, an entry that cannot be read is passed over.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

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

// The next entry of the listing. A step of the listing that fails is not
// reported: the listing then ends, like a listing that has run out; once it
// has ended (and released its folder handle) every call gives none.
inline std::optional<std::filesystem::directory_entry> next_readable_dir_entry(
    std::filesystem::directory_iterator& listing) {
    const std::filesystem::directory_iterator end;
    if (listing == end) return std::nullopt;
    std::filesystem::directory_entry entry = *listing;
    std::error_code ec;
    listing.increment(ec);
    // The folder can no longer be read past this point; end the listing
    // quietly rather than failing the walk.
    if (ec) listing = end;
    return entry;
}

// Calls fn(entry) for each readable entry in the platform's order until fn
// returns false; false when the folder cannot be listed.
template <class Fn>
bool for_each_entry(const std::filesystem::path& folder, Fn&& fn) {
    std::error_code ec;
    std::filesystem::directory_iterator listing(folder, ec);
    if (ec) return false;
    while (auto entry = next_readable_dir_entry(listing))
        if (!fn(*entry)) break;
    return true;
}

}  // namespace knowledge
