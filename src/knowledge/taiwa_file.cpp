/*
 * Lays out a persona's text from the question table and replaces one field line in it for each
 * answer. write_taiwa_answer takes the stored body, or a fresh taiwa_intro when there is no file,
 * splits it into lines, narrows a span from chapter to subsection to field line, puts in the new
 * line and joins the lines again. Layout and search build their headings and prefixes from the
 * same table rows, so a change to one form needs the same change in the other. A place that cannot
 * be found ends in an error before the write.
 */
#include "knowledge/taiwa_file.hpp"

#include <optional>
#include <vector>

#include "base/lines.hpp"
#include "base/text_readers.hpp"
#include "knowledge/content_tables.hpp"
#include "knowledge/persona_files.hpp"

namespace knowledge {

namespace {

using Lines = std::vector<std::string>;

// The chapter `section` of the layout: its heading, then each of its
// questions' section heading (when it changes) and two field lines.
std::string chapter_layout(std::string_view section) {
    std::string out = "## " + std::string(section) + "\n\n";
    std::string_view subsection;
    for (const TaiwaQuestionRow& row : taiwa_question_table()) {
        if (row.section != section) continue;
        // Rows of one subsection must stand next to each other in the table. Rows A, A, B give one
        // heading each, but A, B, A would open A twice, and write_taiwa_answer searches only the
        // first.
        if (row.subsection != subsection && !row.subsection.empty()) {
            out += "### " + std::string(row.subsection) + "\n";
            subsection = row.subsection;
        }
        // The "- " and the full-width colon are part of the prefix by which write_taiwa_answer
        // finds this line again.
        out += "- " + std::string(row.main_field) + "：" + std::string(kTaiwaBlankMark) + "\n";
        out += "- " + std::string(row.fu_field) + "：" + std::string(kTaiwaBlankMark) + "\n";
        out += "\n";
    }
    return out;
}

bool trimmed_is(std::string_view line, std::string_view text) { return base::trim_unicode(line) == text; }

// [begin, end) of the lines.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::optional<std::size_t> find_chapter(const Lines& lines, std::string_view heading) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (trimmed_is(lines[i], heading)) return i;
    return std::nullopt;
}

// A "### " line does not end the chapter, since its third character is not a space. The last
// chapter ends at the number of lines.
std::size_t chapter_end(const Lines& lines, std::size_t heading) {
    std::size_t i = heading + 1;
    while (i < lines.size() && !lines[i].starts_with("## ")) ++i;
    return i;
}

// Undoes collect_persona_file_lines exactly: "a\nb\n" splits into "a", "b" and "", and two line
// feeds between three pieces give the same bytes back.
std::string joined(const Lines& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// The body with the chapter added at its end, after an empty line.
std::string with_chapter(std::string body, std::string_view section) {
    // Two steps reach one empty line: "x" gains two line feeds, "x\n" gains one, and an empty body
    // gains none.
    if (!body.empty() && !body.ends_with('\n')) body += '\n';
    if (!body.empty() && !body.ends_with("\n\n")) body += '\n';
    return body + chapter_layout(section);
}

}  // namespace

std::string taiwa_intro(std::string_view name) {
    std::string out = "# ペルソナ｜" + std::string(name) + "\n\n";
    out += "> このファイルは AI-Kavo との対話で 1 問ずつ埋まっていきます。\n";
    out += "> 未回答の欄は正直に「未回答」と出しています。塊の切れ目でやめても、そこまでで使える形で残ります。\n\n";
    std::string_view section;
    for (const TaiwaQuestionRow& row : taiwa_question_table()) {
        // Compares with the previous row only, so a chapter's rows must be adjacent:
        // chapter_layout already gathers every row of the section, and a section coming back later
        // would be printed twice.
        if (row.section == section) continue;
        section = row.section;
        out += chapter_layout(section);
    }
    return out;
}

std::vector<std::string> collect_persona_file_lines(std::string_view text) {
    std::vector<std::string> out;
    for (;;) {
        auto lf = text.find('\n');
        // Without a line feed the count is npos and takes the whole rest, so an empty text still
        // gives one empty line.
        out.emplace_back(text.substr(0, lf));
        if (lf == std::string_view::npos) return out;
        text.remove_prefix(lf + 1);
    }
}

std::vector<std::string> collect_taiwa_answer_parts(std::string_view text) {
    std::vector<std::string> out;
    for (auto line : base::split_lines(text)) {
        auto t = base::trim_unicode(line);
        if (!t.empty()) out.emplace_back(t);
    }
    return out;
}

// Keeps an answer from spilling over its field line: "a\n\n b" becomes "a / b". An answer of
// blanks gives an empty text, not the blank mark.
std::string taiwa_answer_text(std::string_view answer) {
    std::string out;
    for (const auto& part : collect_taiwa_answer_parts(answer)) {
        if (!out.empty()) out += " / ";
        out += part;
    }
    return out;
}

std::expected<PersonaDoc, PersonaError> write_taiwa_answer(const std::filesystem::path& dir, std::string_view name,
                                                           std::uint8_t no, TaiwaField field, std::string_view answer) {
    const auto table = taiwa_question_table();
    // Questions count from 1 by their place in the table; 0 must be refused before the subtraction
    // below.
    if (no < 1 || no > table.size())
        return std::unexpected(persona_message("no=" + std::to_string(no) + " の問いは台帳にありません"));
    const TaiwaQuestionRow& row = table[no - 1];
    const std::string field_name(field == TaiwaField::Main ? row.main_field : row.fu_field);

    std::string body;
    // Only a missing file starts from the layout. Doing so after another read failure could
    // replace a file that exists.
    if (auto doc = read_persona_file(dir, name))
        body = std::move(doc->body);
    else if (doc.error().kind == PersonaError::Kind::NotFound)
        body = taiwa_intro(name);
    else
        return std::unexpected(doc.error());

    const std::string chapter_heading = "## " + std::string(row.section);
    Lines lines = collect_persona_file_lines(body);
    auto chapter = find_chapter(lines, chapter_heading);
    if (!chapter) {
        // The body is moved away here; from now on only `lines` holds the text.
        lines = collect_persona_file_lines(with_chapter(std::move(body), row.section));
        chapter = find_chapter(lines, chapter_heading);
        if (!chapter) return std::unexpected(persona_message("章「" + chapter_heading + "」が見つかりません"));
    }
    Span section{*chapter, chapter_end(lines, *chapter)};
    if (!row.subsection.empty()) {
        const std::string heading = "### " + std::string(row.subsection);
        std::size_t i = section.begin;
        while (i < section.end && !trimmed_is(lines[i], heading)) ++i;
        if (i == section.end) return std::unexpected(persona_message("小節「" + heading + "」が見つかりません"));
        // Stopping at the next heading keeps a field of the same name in a later subsection out of
        // reach.
        std::size_t end = i + 1;
        while (end < section.end && !lines[end].starts_with("### ") && !lines[end].starts_with("## ")) ++end;
        section = {i, end};
    }
    const std::string prefix = "- " + field_name + "：";
    // The prefix includes the colon, so a field "A" does not match a line for "AB". What follows
    // it is not looked at, so a second answer replaces the first.
    std::size_t at = section.begin;
    while (at < section.end && !lines[at].starts_with(prefix)) ++at;
    if (at == section.end) return std::unexpected(persona_message("項目「" + prefix + "」が見つかりません"));

    // The line keeps its own line break, so a file with CR LF stays one.
    const bool crlf = lines[at].ends_with('\r');
    lines[at] = prefix + taiwa_answer_text(answer) + (crlf ? "\r" : "");
    return write_persona_file(dir, name, joined(lines));
}

}  // namespace knowledge
