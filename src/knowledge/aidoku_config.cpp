/*
 * Reads and writes the stored folder list. Reading walks the JSON text token by token instead of
 * building a tree first, which lets it refuse a repeated key and report errors at their place.
 * Parsing is strict, but loading turns any failure into an empty list, so its callers cannot tell
 * a damaged file from a missing one. Saving writes the whole list and does not read the old file
 * first.
 */
#include "knowledge/aidoku_config.hpp"

#include <system_error>

#include "base/files.hpp"
#include "base/json_pretty.hpp"
#include "base/json_read.hpp"
#include "knowledge/read_only_file.hpp"

namespace knowledge {

namespace {

// The folder list the program writes is a few hundred bytes; a file far
// past that is no list of its.
constexpr std::uint64_t kMaxConfigBytes = std::uint64_t{1} << 20;

// Enters the array or object that `open` starts at the reader's place; for
// another value, the reader's type error naming what was expected.
std::expected<base::JsonTextReader::Level, std::string> enter(base::JsonTextReader& reader, char open,
                                                              std::string_view expected) {
    // The unexpected value is read whole first, so that the error can name the type found beside
    // the one expected. If that value is itself malformed, its own error is returned instead.
    if (reader.peek() != open) {
        auto found = reader.value();
        if (!found) return std::unexpected(found.error());
        return std::unexpected(reader.error_at_last(base::invalid_type(*found, expected)));
    }
    auto level = reader.enter();
    if (level) reader.bump();
    return level;
}

// The array of folder records at the reader's place, each record read from
// the text so that a key given twice inside one is refused too.
std::expected<std::vector<AidokuFolder>, std::string> read_folders(base::JsonTextReader& reader) {
    auto level = enter(reader, '[', "a sequence");
    if (!level) return std::unexpected(level.error());
    std::vector<AidokuFolder> folders;
    // The empty array is settled before the loop because the loop starts by reading a record.
    // After a comma it also goes straight on to another record.
    if (reader.peek() == ']') {
        reader.bump();
        return folders;
    }
    for (;;) {
        auto folder = base::read_record_text<AidokuFolder>(reader);
        if (!folder) return std::unexpected(folder.error());
        folders.push_back(std::move(*folder));
        char next = reader.peek();
        reader.bump();
        if (next == ']') return folders;
        if (next != ',') return std::unexpected(reader.error_at_last("expected `,` or `]`"));
    }
}

std::expected<AidokuConfig, std::string> read_config(base::JsonTextReader& reader) {
    auto level = enter(reader, '{', "struct AidokuConfig");
    if (!level) return std::unexpected(level.error());
    AidokuConfig config;
    bool seen = false;
    if (reader.peek() == '}') {
        reader.bump();
    } else {
        for (;;) {
            // This check also runs after each comma, so a comma before the closing brace, as in
            // {"folders":[],}, is refused here.
            if (reader.peek() != '"') return std::unexpected(reader.error_at_next("key must be a string"));
            auto key = reader.string();
            if (!key) return std::unexpected(key.error());
            if (reader.peek() != ':') return std::unexpected(reader.error_at_next("expected `:`"));
            reader.bump();
            if (*key == "folders") {
                // A flag is needed because an empty list looks the same as no list: after
                // "folders":[] a second `folders` must still be refused.
                if (seen) return std::unexpected(reader.error_at_last("duplicate field `folders`"));
                auto folders = read_folders(reader);
                if (!folders) return std::unexpected(folders.error());
                config.folders = std::move(*folders);
                seen = true;
            } else if (auto skipped = reader.value(); !skipped) {
                return std::unexpected(skipped.error());
            }
            char next = reader.peek();
            reader.bump();
            if (next == '}') break;
            if (next != ',') return std::unexpected(reader.error_at_last("expected `,` or `}`"));
        }
    }
    if (!seen) return std::unexpected(reader.error_at_last("missing field `folders`"));
    return config;
}

}  // namespace

std::expected<AidokuConfig, std::string> parse_aidoku_config(std::string_view bytes) {
    base::JsonTextReader reader(bytes);
    auto config = read_config(reader);
    if (!config) return config;
    if (auto end = reader.finish(); !end) return std::unexpected(end.error());
    return config;
}

std::string aidoku_config_text(const std::vector<AidokuFolder>& folders) {
    base::JsonFields root;
    // Only `folders` is written, so other keys that the reader skipped in an older file are gone
    // after the next save.
    root.emplace_back("folders", base::to_json(folders));
    return base::write_json_pretty(root);
}

std::vector<AidokuFolder> load_aidoku_config(const std::filesystem::path& config_dir) {
    auto bytes = read_whole_file(config_dir / kAidokuFolderFile, kMaxConfigBytes);
    if (!bytes) return {};
    auto config = parse_aidoku_config(*bytes);
    return config ? std::move(config->folders) : std::vector<AidokuFolder>{};
}

std::expected<void, std::string> save_aidoku_config(const std::filesystem::path& config_dir,
                                                    const std::vector<AidokuFolder>& folders) {
    // The folder has to exist before the file can be put in it. Zero means success; another number
    // is a system error code and becomes the message.
    if (int err = base::files::make_private_folders(config_dir); err != 0)
        return std::unexpected(std::system_category().message(err));
    // Mode 0600 lets only the owner read and write the list.
    auto replaced = base::files::replace_file(config_dir / kAidokuFolderFile, aidoku_config_text(folders), 0600);
    if (!replaced) return std::unexpected(std::system_category().message(replaced.error().err));
    return {};
}

}  // namespace knowledge
