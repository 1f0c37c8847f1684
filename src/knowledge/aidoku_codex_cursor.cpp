// Codex CLI ("sessions/YYYY/MM/DD/*.jsonl") and Cursor
// ("projects/PROJECT/agent-transcripts/ID/ID.jsonl"): both name a
// consultation by its first request and stop reading there.
#include <optional>
#include <string>

#include "base/json_read.hpp"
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

// Both limits are handed to read_lines and count every line, not only requests, so the records
// ahead of the first request use them up too.
constexpr int kCodexLines = 300;
constexpr int kCursorLines = 100;
constexpr std::string_view kNoName = "(名前を取れなかった相談)";

// The member when it is a JSON string that is not blank, trimmed.
std::optional<std::string> non_blank_text(const base::Json& obj, std::string_view key) {
    const std::string* t = text_member(obj, key);
    if (!t) return std::nullopt;
    auto trimmed = base::trim_unicode(*t);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// A session without a request still gets a name, the fixed kNoName text, so it stays in the list
// instead of being dropped.
std::string title_of_request(const std::optional<std::string>& request) {
    return request ? make_consultation_title(clean_user_text(*request)) : std::string(kNoName);
}

// ---- Codex CLI ------------------------------------------------------------

std::optional<std::string> codex_request(const base::Json& line) {
    // A request comes in two shapes. An "event_msg" line holds it as payload.message when
    // payload.type is "user_message"; a "response_item" line holds it in the parts of
    // payload.content when payload.role is "user". Any other line gives none, and the caller reads
    // on.
    const base::Json* payload = line.find("payload");
    if (!payload || !payload->is_object()) return std::nullopt;
    if (has_text(line, "type", "event_msg")) {
        if (!has_text(*payload, "type", "user_message")) return std::nullopt;
        return non_blank_text(*payload, "message");
    }
    if (has_text(line, "type", "response_item")) {
        const base::Json* content = payload->find("content");
        if (!has_text(*payload, "role", "user") || !content || !content->is_array()) return std::nullopt;
        // Blank parts and parts of other types are passed over, so the first part with real text
        // becomes the request.
        for (const auto& part : content->as_array())
            if (has_text(part, "type", "text") || has_text(part, "type", "input_text"))
                if (auto text = non_blank_text(part, "text")) return text;
    }
    return std::nullopt;
}

// Reads lines until codex_request finds the first request, picking up the start time on the way.
// The callback returns true to go on and false to stop.
std::optional<AidokuSession> read_codex_file(const fs::path& file) {
    auto history = ReadOnlyFile::open(file);
    if (!history) return std::nullopt;
    std::optional<std::string> start;
    std::optional<std::string> request;
    bool whole = history->read_lines(kCodexLines, [&](const std::string& line) {
        auto v = base::parse_json_value(line);
        // A line that is not a JSON object is skipped, so one damaged line does not cost the whole
        // session.
        if (!v || !v->is_object()) return true;
        if (has_text(*v, "type", "session_meta")) {
            const base::Json* payload = v->find("payload");
            // Only an unset start is filled, so a later "session_meta" line cannot replace a start
            // already found.
            if (!start && payload)
                if (const std::string* ts = text_member(*payload, "timestamp")) start = parse_timestamp_jst(*ts);
            return true;
        }
        request = codex_request(*v);
        return !request;
    });
    // A false result drops the session even when a request was already found.
    if (!whole) return std::nullopt;
    std::string stem = valid_text(file.stem()).value_or("");
    auto hyphen = stem.rfind('-');
    AidokuSession s;
    s.engine = "codex";
    s.name = title_of_request(request);
    // The id is what follows the last hyphen of the file name without its extension: "run-07-ab12"
    // gives "ab12". A name without a hyphen is used whole.
    s.session_id = hyphen == std::string::npos ? stem : stem.substr(hyphen + 1);
    // Without a start time from a "session_meta" line, the file's modification time stands in.
    s.started_at_jst = start.value_or(history->modified_jst());
    s.modified_at_jst = history->modified_jst();
    return s;
}

// The folders `levels` folder levels below `folder`.
void day_folders(const fs::path& folder, int levels, std::vector<fs::path>& out) {
    // Each call goes one level down and collects at level 1. From "sessions" with 3, the year is
    // entered with 2, the month with 1, and the month's folders are the days collected. `levels`
    // must be at least 1, since a smaller number never meets that test. Plain files on the way are
    // ignored.
    for_each_entry(folder, [&](const fs::directory_entry& entry) {
        if (is_folder(entry.path())) {
            if (levels == 1)
                out.push_back(entry.path());
            else
                day_folders(entry.path(), levels - 1, out);
        }
        return true;
    });
}

// ---- Cursor ----------------------------------------------------------------

// The text between the first "<user_query>" and the first "</user_query>"
// after it; the whole text without either.
std::string_view user_query(std::string_view text) {
    constexpr std::string_view open = "<user_query>", close = "</user_query>";
    auto start = text.find(open);
    if (start == std::string_view::npos) return text;
    // The search starts behind the opening tag, so a closing tag ahead of it is not taken. For
    // "<user_query>hi</user_query>" start is 0, the tag is 12 long, end is 14, and the 2
    // characters from 12 on are returned. The result is a view into `text`, which must outlive it.
    auto end = text.find(close, start + open.size());
    if (end == std::string_view::npos) return text;
    return text.substr(start + open.size(), end - start - open.size());
}

// Takes the first part of message.content whose text is not blank once user_query has cut out the
// tagged piece. The piece is copied into a new string because the view points into the parsed
// line, which ends with this call.
std::optional<std::string> cursor_request(const std::string& line) {
    auto v = base::parse_json_value(line);
    if (!v || !v->is_object() || !has_text(*v, "role", "user")) return std::nullopt;
    const base::Json* message = v->find("message");
    const base::Json* content = message && message->is_object() ? message->find("content") : nullptr;
    if (!content || !content->is_array()) return std::nullopt;
    for (const auto& part : content->as_array()) {
        if (!has_text(part, "type", "text")) continue;
        const std::string* text = text_member(part, "text");
        if (!text) continue;
        auto trimmed = base::trim_unicode(user_query(*text));
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::nullopt;
}

// The transcript named like its folder, else the first ".jsonl" in it.
std::optional<fs::path> transcript_file(const fs::path& transcript_dir) {
    fs::path named = transcript_dir / transcript_dir.filename();
    // The extension is appended, not swapped in, so a folder named "a.b" leads to "a.b.jsonl" and
    // keeps its dot.
    named += ".jsonl";
    if (is_file(named)) return named;
    std::optional<fs::path> first;
    for_each_entry(transcript_dir, [&](const fs::directory_entry& entry) {
        if (entry.path().extension() == ".jsonl") first = entry.path();
        return !first;
    });
    return first;
}

}  // namespace

AidokuFolderScan read_codex_sessions(const fs::path& folder, std::uint64_t limit) {
    const std::string folder_text = path_text(folder);
    const fs::path root = folder / "sessions";
    // The callback stops at the first entry: this pass only asks whether "sessions" can be listed
    // at all. A failure here makes the whole scan unreadable, while a year, month or day folder
    // that fails later merely adds nothing.
    if (!for_each_entry(root, [](const fs::directory_entry&) { return false; }))
        return unreadable_folder_scan("codex", folder_text, missing_history_reason(folder_text, "sessions"));
    std::vector<fs::path> days;
    day_folders(root, 3, days);
    std::vector<AidokuSession> sessions;
    for (const auto& day : days)
        for_each_entry(day, [&](const fs::directory_entry& entry) {
            if (entry.path().extension() == ".jsonl")
                if (auto s = read_codex_file(entry.path())) sessions.push_back(std::move(*s));
            return true;
        });
    // The limit is applied only here, after every day's files have been read; it does not shorten
    // the reading.
    return finish_folder_scan("codex", folder_text, std::move(sessions), limit);
}

std::optional<AidokuSession> read_cursor_transcript(const fs::path& file, std::string project_hint,
                                                    std::string transcript_id) {
    auto history = ReadOnlyFile::open(file);
    if (!history) return std::nullopt;
    std::optional<std::string> request;
    bool whole = history->read_lines(kCursorLines, [&](const std::string& line) {
        // A plain text search spares most other lines the JSON parse. It matches only the spelling
        // without a space after the colon. The same words may also sit deeper in a line, so
        // cursor_request checks the role again on the parsed object.
        if (line.find("\"role\":\"user\"") != std::string::npos) request = cursor_request(line);
        return !request;
    });
    if (!whole) return std::nullopt;
    AidokuSession s;
    s.engine = "cursor";
    s.name = title_of_request(request);
    s.session_id = std::move(transcript_id);
    // No start time is read from the transcript, so both times are the file's modification time.
    s.started_at_jst = history->modified_jst();
    s.modified_at_jst = history->modified_jst();
    s.project_hint = std::move(project_hint);
    return s;
}

AidokuFolderScan read_cursor_transcripts(const fs::path& folder, std::uint64_t limit) {
    const std::string folder_text = path_text(folder);
    std::vector<AidokuSession> sessions;
    // `listed` speaks for "projects" alone. The result of the inner listing is ignored, so a
    // project without "agent-transcripts" adds no sessions and the scan goes on.
    bool listed = for_each_entry(folder / "projects", [&](const fs::directory_entry& project) {
        if (!is_folder(project.path())) return true;
        std::string hint = valid_text(project.path().filename()).value_or("");
        for_each_entry(project.path() / "agent-transcripts", [&](const fs::directory_entry& transcript) {
            if (!is_folder(transcript.path())) return true;
            if (auto file = transcript_file(transcript.path()))
                if (auto s = read_cursor_transcript(*file, hint, valid_text(transcript.path().filename()).value_or("")))
                    sessions.push_back(std::move(*s));
            return true;
        });
        return true;
    });
    if (!listed)
        return unreadable_folder_scan("cursor", folder_text, missing_history_reason(folder_text, "projects"));
    return finish_folder_scan("cursor", folder_text, std::move(sessions), limit);
}

}  // namespace knowledge
