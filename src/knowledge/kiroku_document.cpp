/*
 * Derives a note's title, date, source label and chunks from its text and path. Title and date
 * each try a list of sources from the most explicit to the weakest and stop at the first that
 * yields something; an empty or unusable value passes the turn on. The date helpers look at raw
 * bytes, which works because ASCII digits never occur inside a multi-byte UTF-8 character.
 * Chunking stands apart from these and works on whole lines.
 */
#include "knowledge/kiroku_document.hpp"

#include <array>
#include <utility>

#include "base/lines.hpp"
#include "base/text_readers.hpp"
#include "base/text.hpp"
#include "knowledge/path_text.hpp"

namespace knowledge {

namespace {

constexpr std::size_t kWholeChunkBytes = 8'192;
constexpr std::size_t kHeadingCutBytes = 4'096;
constexpr std::size_t kChunkCutBytes = 16'384;
constexpr std::size_t kDateScanChars = 4'000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool digits_at(std::string_view t, std::size_t at, std::size_t count) {
    // Running past the end counts as no digits, so callers may probe near the end of the text and
    // index freely after a true result.
    if (at + count > t.size()) return false;
    for (std::size_t k = 0; k < count; ++k)
        if (!is_digit(t[at + k])) return false;
    return true;
}

// Does not check its input: call it only where digits_at has confirmed the same range.
int number_at(std::string_view t, std::size_t at, std::size_t count) {
    int n = 0;
    for (std::size_t k = 0; k < count; ++k) n = n * 10 + (t[at + k] - '0');
    return n;
}

// Holds for 0 to 99 only; 5 becomes "05".
std::string two_digits(int n) { return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)}; }

// The first `count` lines, trimmed (a CR before the LF goes with the break).
std::vector<std::string_view> first_lines(std::string_view text, std::size_t count) {
    std::vector<std::string_view> out;
    while (!text.empty() && out.size() < count) {
        auto lf = text.find('\n');
        // Without a line feed, lf is npos and the substr takes the whole remainder as the last
        // line.
        out.push_back(base::trim_unicode(text.substr(0, lf)));
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return out;
}

// The rest after the prefix, trimmed, stripped of its double quotes at
// both ends, trimmed again.
std::string_view front_matter_value(std::string_view line, std::string_view prefix) {
    auto v = base::trim_unicode(line.substr(prefix.size()));
    while (v.starts_with('"')) v.remove_prefix(1);
    while (v.ends_with('"')) v.remove_suffix(1);
    return base::trim_unicode(v);
}

// "2024年5月3日" at `at`: one or two digits for month and day, in range.
std::optional<std::string> japanese_date_at(std::string_view t, std::size_t at) {
    constexpr std::string_view kYear = "年", kMonth = "月", kDay = "日";
    // digits_at must come first: it proves that at + 4 lies within the text, and substr throws on
    // a start beyond the end.
    if (!digits_at(t, at, 4) || t.substr(at, 2) != "20" || t.substr(at + 4, kYear.size()) != kYear) return std::nullopt;
    std::size_t i = at + 4 + kYear.size();
    auto part = [&](std::string_view mark, int low, int high) -> std::optional<int> {
        // Two digits are tried before one, so "12月" reads as 12. In "123月" the mark does not
        // follow the 12, and the date is refused.
        std::size_t n = digits_at(t, i, 2) ? 2 : digits_at(t, i, 1) ? 1 : 0;
        if (n == 0 || t.substr(i + n, mark.size()) != mark) return std::nullopt;
        int v = number_at(t, i, n);
        if (v < low || v > high) return std::nullopt;
        // Moves on only after success, so the day is read right behind the month's mark. In
        // "2024年5月3日" i goes from 7 to 11, as each mark takes three bytes, and the result is
        // "2024-05-03".
        i += n + mark.size();
        return v;
    };
    auto month = part(kMonth, 1, 12);
    if (!month) return std::nullopt;
    auto day = part(kDay, 1, 31);
    if (!day) return std::nullopt;
    return std::string(t.substr(at, 4)) + "-" + two_digits(*month) + "-" + two_digits(*day);
}

std::optional<std::string> japanese_date(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (auto d = japanese_date_at(text, i)) return d;
    return std::nullopt;
}

// Deeper levels such as "#### " and tags such as "#word" do not count, so they never start a
// chunk.
bool is_heading(std::string_view line) {
    return line.starts_with("# ") || line.starts_with("## ") || line.starts_with("### ");
}

bool is_blank(std::string_view text) { return base::trim_unicode(text).empty(); }

}  // namespace

std::optional<std::string> kiroku_doc_date(std::string_view t) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '2' || i + 1 >= t.size() || t[i + 1] != '0') continue;
        if (digits_at(t, i, 4) && i + 10 <= t.size() && t[i + 4] == '-' && digits_at(t, i + 5, 2) &&
            t[i + 7] == '-' && digits_at(t, i + 8, 2))
            return std::string(t.substr(i, 10));
        // A refused month or day does not end the search: "20241399 20240503" fails at the first
        // number and gives "2024-05-03" from the second.
        if (digits_at(t, i, 8)) {
            int month = number_at(t, i + 4, 2), day = number_at(t, i + 6, 2);
            if (month >= 1 && month <= 12 && day >= 1 && day <= 31)
                return std::string(t.substr(i, 4)) + "-" + std::string(t.substr(i + 4, 2)) + "-" +
                       std::string(t.substr(i + 6, 2));
        }
    }
    return std::nullopt;
}

std::string kiroku_title(std::string_view text, const std::filesystem::path& file) {
    auto lines = first_lines(text, 60);
    for (std::size_t k = 0; k < lines.size() && k < 20; ++k)
        for (std::string_view prefix : {"description:", "title:"})
            if (lines[k].starts_with(prefix))
                if (auto v = front_matter_value(lines[k], prefix); !v.empty()) return std::string(v);
    for (auto line : lines)
        if (line.starts_with("# "))
            if (auto rest = base::trim_unicode(line.substr(2)); !rest.empty()) return std::string(rest);
    if (auto stem = valid_text(file.stem())) return *stem;
    return "(名前なし)";
}

std::optional<std::string> kiroku_document_date(std::string_view text, const std::filesystem::path& file) {
    // The value is searched, not matched whole, so "date: 2024-05-03T10:00" gives "2024-05-03".
    for (auto line : first_lines(text, 20))
        if (line.starts_with("date:"))
            if (auto d = kiroku_doc_date(front_matter_value(line, "date:"))) return d;
    if (auto name = valid_text(file.filename()))
        if (auto d = kiroku_doc_date(*name)) return d;
    std::string_view head = base::first_chars(text, kDateScanChars);
    // A date in numbers anywhere in the head wins over a Japanese one, even one that stands
    // earlier.
    if (auto d = kiroku_doc_date(head)) return d;
    return japanese_date(head);
}

std::string kiroku_source_label(std::string_view label, std::string_view path_text) {
    std::string out(label);
    // The slashes on both sides demand a folder of exactly that name; a file called "_archive.md"
    // gets no mark.
    if (path_text.find("/_archive/") != std::string_view::npos) out += "（退避済み）";
    return out;
}

std::vector<std::string> kiroku_chunks(std::string_view text) {
    if (text.size() <= kWholeChunkBytes) return {std::string(text)};
    std::vector<std::string> chunks;
    std::string current;
    for (auto line : base::split_lines(text)) {
        // With 5,000 bytes gathered, a heading closes the chunk and opens the next; with 3,000 it
        // joins the current one, which keeps short sections together.
        if (is_heading(line) && current.size() >= kHeadingCutBytes) chunks.push_back(std::exchange(current, {}));
        current += line;
        current += '\n';
        // Tested after the line is added, so a chunk can exceed the bound by part of its last
        // line, and one very long line stays whole.
        if (current.size() >= kChunkCutBytes) chunks.push_back(std::exchange(current, {}));
    }
    if (!is_blank(current)) chunks.push_back(std::move(current));
    // Reached when a long text is blank and never filled a chunk; the text itself is then
    // returned, so the result holds at least one chunk.
    if (chunks.empty()) chunks.emplace_back(text);
    return chunks;
}

}  // namespace knowledge
