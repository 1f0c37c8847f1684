// The data preamble that goes ahead of the user's question: the fixed
// persona opening, the genre line and every context block that answers, in
// their fixed order, joined with one line feed. Built anew for every send;
// a block, a group whose connection cannot be opened, the money metrics or
// the folders that fail only leave their part out.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.hpp"

namespace advisor {

// Codes are compared exactly; anything unknown is その他.
std::string genre_label(std::string_view code);
// "（今日の相談は「{label}」から始まります。…）"
std::string genre_line(std::string_view code);

struct PreambleSources {
    // A file the caller has already opened through store::open_torvanel_db,
    // so that its schema is current; the preamble's own connections only read.
    std::string db_path;
    // The configuration folder of the history-folder list; none when it
    // cannot be resolved.
    std::optional<std::filesystem::path> config_dir;
    // The newest persona file's body, when one can be read.
    std::optional<std::string> persona_body;
};

std::string build_data_preamble(const PreambleSources& sources, std::string_view genre);

// A test seam: called on every connection the preamble opens for a block
// group, right after it is opened (an empty function: none).
void set_preamble_connection_hook(std::function<void(const store::Db&)> hook);

}  // namespace advisor
