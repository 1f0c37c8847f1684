// Claude Code: "projects/PROJECT/SESSION.jsonl", one consultation a file.
#include <optional>
#include <string>

#include "base/json_read.hpp"
#include "base/text.hpp"
#include "base/text_readers.hpp"
#include "knowledge/aidoku_readers.hpp"
#include "knowledge/aidoku_scan.hpp"
#include "knowledge/consultation_text.hpp"
#include "knowledge/folder_listing.hpp"
#include "knowledge/path_text.hpp"
#include "knowledge/read_only_file.hpp"

namespace knowledge {

namespace fs = std::filesystem;

namespace {

constexpr int kClaudeCodeLines = 400;

// What `request_of` makes of an accepted user line; `cleaned` is then neither empty nor noise.
struct Request {
    std::string cleaned;
    std::optional<std::string> start_jst;  // none: the file's time
};

// The custom title of a "custom-title" line naming this consultation.
std::optional<std::string> custom_title_of(const std::string& line, const std::string& session_id) {
    auto v = base::parse_json_value(line);
    // The caller picks lines by a text search only, so the type is confirmed here on the parsed
    // value, and the session must be the one the file is named after.
    if (!v || !v->is_object() || !has_text(*v, "type", "custom-title") || !has_text(*v, "sessionId", session_id))
        return std::nullopt;
    const std::string* title = text_member(*v, "customTitle");
    if (!title) return std::nullopt;
    auto trimmed = base::trim_unicode(*title);
    // A blank title counts as none, so the caller keeps an earlier one.
    if (trimmed.empty()) return std::nullopt;
    return make_consultation_title(trimmed);
}

// The request text of a user line: a text content, or the first text part
// of a content array that carries no tool result.
const std::string* request_text_of(const base::Json& content) {
    // The pointer returned leads into `content` and is good only while the parsed line lives.
    if (const auto* text = content.if_string()) return text;
    const auto* parts = content.if_array();
    if (!parts) return nullptr;
    // The whole array is searched for a tool result before any text is taken, because the result
    // may come after a text part: [text, tool result] yields nothing.
    for (const auto& part : *parts)
        if (part.find("tool_use_id")) return nullptr;
    for (const auto& part : *parts)
        if (has_text(part, "type", "text"))
            if (const std::string* text = text_member(part, "text")) return text;
    return nullptr;
}

std::optional<Request> request_of(const std::string& line) {
    auto v = base::parse_json_value(line);
    if (!v || !v->is_object() || !has_text(*v, "type", "user")) return std::nullopt;
    const base::Json* message = v->find("message");
    const base::Json* content = message && message->is_object() ? message->find("content") : nullptr;
    if (!content) return std::nullopt;
    const std::string* text = request_text_of(*content);
    if (!text || base::trim_unicode(*text).empty()) return std::nullopt;
    // A line that is only markup, such as a slash command's echo.
    if (text->starts_with('<') && text->find("</") != std::string::npos) return std::nullopt;
    // Noise is looked for twice, in the raw text and again after cleaning, since cleaning can
    // leave nothing or only noise behind.
    if (is_noise_text(*text)) return std::nullopt;
    std::string cleaned = clean_user_text(*text);
    if (cleaned.empty() || is_noise_text(cleaned)) return std::nullopt;
    std::optional<std::string> start;
    // A line without a usable timestamp is still a request; the caller then takes the file's
    // modification time.
    if (const std::string* ts = text_member(*v, "timestamp")) start = parse_timestamp_jst(*ts);
    return Request{std::move(cleaned), std::move(start)};
}

// Reads one session file in a single pass, collecting a custom title and the first real request. A
// file that cannot be opened or read gives no session, but one that holds neither title nor
// request still gives one, with the placeholder name and the file's own time.
std::optional<AidokuSession> read_claude_code_file(const fs::path& file, const fs::path& project_dir) {
    auto history = ReadOnlyFile::open(file);
    if (!history) return std::nullopt;
    const std::string session_id = valid_text(file.stem()).value_or("");
    std::optional<std::string> custom_title;
    std::optional<std::string> first_title;
    std::optional<std::string> first_start;
    bool whole = history->read_lines(kClaudeCodeLines, [&](const std::string& line) {
        // A cheap text search spares parsing the other lines. Quotes inside a JSON string are
        // escaped, so a message that merely mentions the word in quotes does not match. A later
        // custom title replaces an earlier one.
        if (line.find("\"custom-title\"") != std::string::npos) {
            if (auto title = custom_title_of(line, session_id)) custom_title = std::move(title);
            return true;
        }
        // Matches only the compact spelling, without a space after the colon. A nested match can
        // pass as well, so `request_of` checks the outer type again.
        if (line.find("\"type\":\"user\"") == std::string::npos) return true;
        auto request = request_of(line);
        if (!request) return true;
        // Only the first request sets the fallback title and the start; later ones change neither.
        if (!first_title) {
            first_title = make_consultation_title(request->cleaned);
            first_start = request->start_jst.value_or(history->modified_jst());
        }
        return !custom_title;
    });
    if (!whole) return std::nullopt;
    AidokuSession s;
    s.engine = "claude_code";
    s.name = custom_title ? *custom_title : first_title ? *first_title : "題目なし";
    s.session_id = session_id;
    s.started_at_jst = first_start.value_or(history->modified_jst());
    s.modified_at_jst = history->modified_jst();
    // The hint comes from walking the real folders on disk, so it can change when they are moved
    // or renamed.
    s.project_hint = valid_text(project_dir.filename()).transform(project_hint_from_dir).value_or("");
    return s;
}

// The entry named like `rest` or like its beginning followed by a hyphen,
// with the longest encoded name: (name, encoded name).
std::optional<std::pair<std::string, std::string>> best_component(const fs::path& folder, std::string_view rest) {
    std::optional<std::pair<std::string, std::string>> best;
    for_each_entry(folder, [&](const fs::directory_entry& entry) {
        const std::string name = entry.path().filename().native();
        if (!base::is_valid_utf8(name)) return true;
        std::string encoded = name;
        for (char& c : encoded)
            if (c == ' ' || c == '/') c = '-';
        if (encoded.empty()) return true;
        // The hyphen test keeps a match to whole names: "app" fits "app-web" but not "apple-web".
        bool fits = encoded == rest || (rest.starts_with(encoded) && rest.size() > encoded.size() &&
                                        rest[encoded.size()] == '-');
        // Being strictly longer is required, so of "a b" and "a-b", which both encode to "a-b",
        // the first one listed stays.
        if (fits && (!best || encoded.size() > best->second.size())) best.emplace(name, std::move(encoded));
        return true;
    });
    return best;
}

}  // namespace

// Recovers a folder name from a path whose separators and spaces became hyphens, by matching it
// against the disk from the root down. For "-srv-data-my-app" it finds "srv", then "data", then a
// folder "my app" that encodes to the remaining "my-app", and returns "my app". If the walk stops
// early, the last folder matched is returned.
std::string project_hint_from_dir(std::string_view project_dir_name) {
    std::string_view text = project_dir_name;
    while (text.starts_with('-')) text.remove_prefix(1);
    if (text.empty()) return {};
    std::string rest(text);
    fs::path current = "/";
    std::optional<std::string> match;
    while (auto best = best_component(current, rest)) {
        match = best->first;
        current /= best->first;
        if (rest.size() <= best->second.size()) break;
        // The extra 1 drops the hyphen that `best_component` found after the name. Each round
        // shortens `rest`, so the loop ends.
        rest.erase(0, best->second.size() + 1);
    }
    if (match) return *match;
    // Reached only when nothing under the root matched: "srv-my-app" then gives "app", and a name
    // without a hyphen is returned whole.
    auto hyphen = text.rfind('-');
    return std::string(hyphen == std::string_view::npos ? text : text.substr(hyphen + 1));
}

AidokuFolderScan read_claude_code_sessions(const fs::path& folder, std::uint64_t limit) {
    const std::string folder_text = path_text(folder);
    std::vector<AidokuSession> sessions;
    // `listed` speaks for the "projects" folder alone. A project folder that cannot be listed just
    // adds no sessions, and files lying beside the project folders are skipped.
    bool listed = for_each_entry(folder / "projects", [&](const fs::directory_entry& project) {
        if (!is_folder(project.path())) return true;
        for_each_entry(project.path(), [&](const fs::directory_entry& file) {
            if (file.path().extension() == ".jsonl")
                if (auto s = read_claude_code_file(file.path(), project.path())) sessions.push_back(std::move(*s));
            return true;
        });
        return true;
    });
    if (!listed)
        return unreadable_folder_scan("claude_code", folder_text, missing_history_reason(folder_text, "projects"));
    // An empty "projects" folder also ends here, with no sessions, and is not reported as
    // unreadable. `limit` plays no part in the walk: each .jsonl file found has been tried by now.
    return finish_folder_scan("claude_code", folder_text, std::move(sessions), limit);
}

}  // namespace knowledge
