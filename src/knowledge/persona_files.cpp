/*
 * Lists, reads, writes, archives, restores and discards Markdown personas kept in one folder.
 * Names that come from a caller pass through persona_file_name before a path is built from them,
 * and failures come back as PersonaError values. Archiving, restoring and discarding all end in
 * move_without_replacing; the first two pick a free name through free_target, while discarding
 * makes a stamped folder instead. A fresh write is an archive step followed by a plain write, and
 * that order matters because the plain write replaces the file of that name.
 */
#include "knowledge/persona_files.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/text.hpp"
#include "knowledge/content_tables.hpp"
#include "knowledge/path_text.hpp"
#include "knowledge/persona_disk.hpp"
#include "knowledge/persona_name.hpp"

namespace knowledge {

namespace fs = std::filesystem;

namespace {

PersonaError not_found(std::string_view name) { return {PersonaError::Kind::NotFound, std::string(name)}; }

// Called once the text has been read or written, so after a write the time is that of the new
// file. A failed stat fails the call even though the new text is already on disk.
std::expected<PersonaDoc, PersonaError> doc_of(const fs::path& path, const std::string& file_name, std::string body) {
    auto st = persona_stat(path);
    if (!st) return std::unexpected(st.error());
    return PersonaDoc{persona_stem(file_name), std::move(body), st->updated_at, path_text(path)};
}

// `folder`/file name, or the stem stamped with the time when that is taken.
fs::path free_target(const fs::path& folder, const std::string& file_name) {
    // With "A.md" taken, the answer is "A_", the stamp and ".md". The stamped name is not probed
    // in turn, so the move that follows has to deal with a clash there.
    fs::path target = folder / file_name;
    if (!persona_path_exists(target)) return target;
    return folder / (persona_stem(file_name) + "_" + persona_stamp() + ".md");
}

// Moves the persona `name` from `from` into `to` under a free name.
std::expected<std::string, PersonaError> move_persona(const fs::path& from, const fs::path& to, std::string_view name) {
    auto file_name = persona_file_name(name);
    if (!file_name) return std::unexpected(file_name.error());
    const fs::path source = from / *file_name;
    // Probed before a target is chosen, so a missing persona is reported as NotFound with the name
    // as the caller gave it.
    if (!persona_path_exists(source)) return std::unexpected(not_found(name));
    const fs::path target = free_target(to, *file_name);
    if (auto moved = move_without_replacing(source, target); !moved) return std::unexpected(moved.error());
    return path_text(target);
}

}  // namespace

std::expected<fs::path, PersonaError> persona_dir(const fs::path& config_dir) {
    fs::path dir = config_dir / kPersonaFolder;
    if (!persona_path_exists(dir))
        if (auto made = make_persona_folders(dir); !made) return std::unexpected(made.error());
    return dir;
}

fs::path desktop_trash_dir() {
    const char* home = std::getenv("HOME");
    // The pointer is tested before its first character, because getenv gives null for an unset
    // variable.
    std::string base = home && *home && base::is_valid_utf8(home) ? home : "/tmp";
    return fs::path(base) / "Desktop" / "AI作業ゴミ箱";
}

std::expected<std::vector<PersonaFile>, PersonaError> list_persona_files(const fs::path& dir) {
    std::vector<PersonaFile> out;
    if (!persona_path_exists(dir)) return out;
    std::error_code ec;
    fs::directory_iterator listing(dir, ec);
    // An error while opening or stepping ends the loop just as the end of the folder does; ec,
    // tested after the loop, tells the two apart.
    for (; !ec && listing != fs::directory_iterator(); listing.increment(ec)) {
        const fs::path& path = listing->path();
        const std::string file_name = path.filename().string();
        // The records carry the name as text, so an entry whose name is not UTF-8 is left out
        // instead of failing the whole list.
        if (file_name.size() < 3 || !file_name.ends_with(".md") || !base::is_valid_utf8(file_name)) continue;
        std::error_code kind_ec;
        // A separate error code keeps one unreadable entry, such as a dangling link, from ending
        // the loop, which watches ec.
        if (!fs::is_regular_file(path, kind_ec)) continue;
        auto st = persona_stat(path);
        if (!st) return std::unexpected(st.error());
        out.push_back({persona_stem(file_name), st->size, st->updated_at, path_text(path)});
    }
    if (ec) return std::unexpected(persona_io_error(ec.message()));
    // The times run from year down to second with fixed widths, so comparing them as text compares
    // them as times: "2024-10-01 …" sorts above "2024-09-30 …". Files of the same second keep
    // their listing order.
    std::stable_sort(out.begin(), out.end(),
                     [](const PersonaFile& a, const PersonaFile& b) { return a.updated_at > b.updated_at; });
    return out;
}

std::optional<std::string> latest_persona_body(const fs::path& dir) {
    auto files = list_persona_files(dir);
    if (!files || files->empty()) return std::nullopt;
    // The list holds only names ending in ".md", so putting the suffix back on the stem gives the
    // very file that was listed.
    auto body = read_persona_text(dir / (files->front().name + ".md"));
    if (!body) return std::nullopt;
    return std::move(*body);
}

std::expected<PersonaDoc, PersonaError> read_persona_file(const fs::path& dir, std::string_view name) {
    auto file_name = persona_file_name(name);
    if (!file_name) return std::unexpected(file_name.error());
    const fs::path path = dir / *file_name;
    if (!persona_path_exists(path)) return std::unexpected(not_found(name));
    auto body = read_persona_text(path);
    if (!body) return std::unexpected(body.error());
    return doc_of(path, *file_name, std::move(*body));
}

std::expected<PersonaDoc, PersonaError> write_persona_file(const fs::path& dir, std::string_view name,
                                                           std::string_view body) {
    auto file_name = persona_file_name(name);
    if (!file_name) return std::unexpected(file_name.error());
    if (!persona_path_exists(dir))
        if (auto made = make_persona_folders(dir); !made) return std::unexpected(made.error());
    const fs::path path = dir / *file_name;
    if (auto written = write_persona_text(path, body); !written) return std::unexpected(written.error());
    return doc_of(path, *file_name, std::string(body));
}

std::expected<std::string, PersonaError> archive_persona_file(const fs::path& dir, std::string_view name) {
    // move_persona checks the name again; checking it here as well means a refused name does not
    // leave an archive folder behind.
    if (auto file_name = persona_file_name(name); !file_name) return std::unexpected(file_name.error());
    const fs::path archive = dir / kPersonaArchiveFolder;
    if (auto made = make_persona_folders(archive); !made) return std::unexpected(made.error());
    return move_persona(dir, archive, name);
}

std::expected<std::string, PersonaError> unarchive_persona_file(const fs::path& dir, std::string_view name) {
    // No folder is made here: without an archive the source is not found and the answer is
    // NotFound. When `dir` already holds the name, the restored file gets the stamped one and the
    // present persona stays as it is.
    return move_persona(dir / kPersonaArchiveFolder, dir, name);
}

std::expected<std::string, PersonaError> delete_persona_file(const fs::path& dir, std::string_view name,
                                                             const fs::path& trash_dir) {
    auto file_name = persona_file_name(name);
    if (!file_name) return std::unexpected(file_name.error());
    const fs::path source = dir / *file_name;
    // Tested before the trash folder is made, so a missing persona leaves no empty folder there.
    if (!persona_path_exists(source)) return std::unexpected(not_found(name));
    // The stamp first, so that the trash sorts by time.
    const fs::path folder = trash_dir / (persona_stamp() + "_persona_" + persona_stem(*file_name));
    // Each discard gets a folder named by stamp and stem, so the file inside can keep its plain
    // name: "A" ends up as STAMP_persona_A/A.md.
    if (auto made = make_persona_folders(folder); !made) return std::unexpected(made.error());
    const fs::path target = folder / *file_name;
    if (auto moved = move_without_replacing(source, target); !moved) return std::unexpected(moved.error());
    return path_text(target);
}

std::expected<PersonaDoc, PersonaError> write_fresh_persona_file(const fs::path& dir, std::string_view name,
                                                                 std::string_view body) {
    auto file_name = persona_file_name(name);
    if (!file_name) return std::unexpected(file_name.error());
    // The old file must be out of the way before the write, which would replace it. If archiving
    // fails nothing is written; if the write fails afterwards, the old text is still in the
    // archive.
    if (persona_path_exists(dir / *file_name))
        if (auto kept = archive_persona_file(dir, name); !kept) return std::unexpected(kept.error());
    return write_persona_file(dir, name, body);
}

std::string blank_persona_template(std::string_view name) {
    std::string out = "# ペルソナ：" + std::string(name) + "\n\n";
    out += "> このファイルは AI-Kavo との対話で少しずつ育てます。\n";
    out += "> 空欄は「（まだ決めていません）」と正直に出しています。全部埋まらなくても使えます。\n\n";
    // Headings and their order come from the section table, so a row or item added there appears
    // here without a change to this loop.
    for (const PersonaSectionRow& section : persona_section_table()) {
        out += "## " + std::string(section.title) + "\n\n";
        for (std::string_view item : section.items) out += "### " + std::string(item) + "\n\n（まだ決めていません）\n\n";
    }
    return out;
}

}  // namespace knowledge
