// embed_assets UI_DIR OUT.cpp [ASSEMBLED_DIR]: compresses every file under
// UI_DIR with Brotli into a C++ source that defines the executable's asset
// table, keyed by the file's path inside UI_DIR with a leading "/".
//
// An HTML page is assembled first, line by line:
//     <!-- include screens/NAME.html -->         that file (a path inside UI_DIR;
//                                                included files may include others)
//     <script src="js/NAME.js"></script>         <script data-src="js/NAME.js">its text</script>
//     <link rel="stylesheet" href="css/NAME.css">  <style data-src="css/NAME.css">its text</style>
// so that a page arrives as one document. A script or sheet path is
// relative to the page, as the browser reads it; a sheet's relative url(...)
// is rewritten to name the same file from the page. Files taken into a page
// are not assets of their own, nor is the folder's documentation (*.md), nor
// the page's bridge (bridge.js), which the shells put into the page.
// Each assembled page is also written under ASSEMBLED_DIR, for a look at what
// the program serves. The build stops, with the file and line, on a missing,
// outside or circular include, on a script or sheet line in another form (an
// attribute such as defer would change what the inlined text does), and on
// text that would end its element early ("</script", "<!--" in a script,
// "</style" in a sheet).
#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> compress(const std::string& data) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size, out.data())) {
        std::fprintf(stderr, "embed_assets: compression failed\n");
        std::exit(1);
    }
    out.resize(size);
    return out;
}

// A key as a C++ string literal (paths are plain, but escape to be sure).
std::string literal(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "embed_assets: %s\n", what.c_str());
    std::exit(1);
}

std::string trimmed(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = line.find_last_not_of(" \t\r");
    return std::string(line.substr(first, last - first + 1));
}

// The path a line includes, or empty when the line is not an include.
std::string included_path(std::string_view line) {
    constexpr std::string_view open = "<!-- include ", close = " -->";
    const std::string t = trimmed(line);
    if (!t.starts_with(open) || !t.ends_with(close) || t.size() <= open.size() + close.size()) return {};
    return trimmed(std::string_view(t).substr(open.size(), t.size() - open.size() - close.size()));
}

// For a line that is `open`, an attribute value and `close`: the value (none
// for any other line).
std::optional<std::string> value_between(const std::string& line, std::string_view open, std::string_view close) {
    if (!line.starts_with(open) || !line.ends_with(close) || line.size() < open.size() + close.size()) return {};
    std::string value = line.substr(open.size(), line.size() - open.size() - close.size());
    if (value.find('"') != std::string::npos) return {};
    return value;
}

enum class Linked { Script, Sheet };

struct Link {
    Linked kind;
    std::string path;
};

// The page's own script or style sheet a line links, in the one form each
// can be taken in by: a classic script with nothing but its source, a style
// sheet for every medium. None for any other line; a stop for a script or
// sheet line in another form.
std::optional<Link> linked_file(std::string_view raw, const std::string& where) {
    const std::string line = trimmed(raw);
    if (auto path = value_between(line, "<script src=\"", "\"></script>")) return Link{Linked::Script, *path};
    if (auto path = value_between(line, "<link rel=\"stylesheet\" href=\"", "\">")) return Link{Linked::Sheet, *path};
    if ((line.find("<script") != std::string::npos && line.find(" src=") != std::string::npos) ||
        (line.find("<link") != std::string::npos && line.find("stylesheet") != std::string::npos))
        fail(where + ": a script or style sheet is taken into the page only from a line <script src=\"…\"></script> "
                     "or <link rel=\"stylesheet\" href=\"…\">");
    return {};
}

struct Assembly {
    const fs::path& root;
    fs::path page_dir;          // the folder of the page being assembled: its links are relative to it
    std::set<fs::path> taken;   // every file taken into a page
    std::vector<fs::path> open; // the includes being expanded, outermost first
};

std::string relative_name(const Assembly& a, const fs::path& file) { return fs::relative(file, a.root).generic_string(); }

// The file `path` names from `base`, when it is one inside the page folder.
std::optional<fs::path> file_inside(const Assembly& a, const fs::path& base, std::string_view path) {
    const fs::path target = (base / path).lexically_normal();
    const auto rel = target.lexically_relative(a.root);
    if (path.empty() || rel.empty() || *rel.begin() == ".." || !fs::is_regular_file(target)) return {};
    return target;
}

std::size_t line_at(std::string_view text, std::size_t pos) {
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
}

// ASCII letters in lower case; the other bytes (UTF-8 among them) as they are.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Stops the build where `text` holds `needle` (in any case): inside the
// element it would end the element, or change how its end is found.
void refuse(const std::string& name, std::string_view text, std::string_view needle, std::string_view element) {
    const auto at = lowered(text).find(needle);
    if (at != std::string::npos)
        fail(name + ":" + std::to_string(line_at(text, at)) + ": \"" + std::string(needle) +
             "\" cannot stand inside the page's <" + std::string(element) + "> element");
}

// A reference that names a file by its place beside the sheet: no scheme
// (data:, https:), no path from the root, no fragment of the page itself.
bool is_relative_reference(std::string_view ref) {
    if (ref.empty() || ref.front() == '/' || ref.front() == '#') return false;
    const auto colon = ref.find(':');
    return colon == std::string_view::npos || ref.find_first_of("/?#") < colon;
}

// The sheet's text with every relative url(...) naming the same file from
// the page's folder instead of the sheet's.
std::string rebased_sheet(const Assembly& a, const fs::path& sheet, const std::string& text) {
    const std::string lower = lowered(text);
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = lower.find("url("); at != std::string::npos; at = lower.find("url(", at)) {
        std::size_t begin = text.find_first_not_of(" \t\r\n", at + 4);
        if (begin == std::string::npos) break;
        const bool quoted = text[begin] == '"' || text[begin] == '\'';
        const std::size_t end = quoted ? text.find(text[begin], begin + 1) : text.find_first_of(" \t\r\n)", begin);
        if (end == std::string::npos) break;
        if (quoted) ++begin;
        at = end;
        const std::string ref = text.substr(begin, end - begin);
        if (!is_relative_reference(ref)) continue;
        const std::size_t tail = std::min(ref.find_first_of("?#"), ref.size());
        const auto target = file_inside(a, sheet.parent_path(), std::string_view(ref).substr(0, tail));
        if (!target)
            fail(relative_name(a, sheet) + ":" + std::to_string(line_at(text, begin)) + ": no file " + ref +
                 " inside the page folder");
        out += text.substr(done, begin - done) + target->lexically_relative(a.page_dir).generic_string() + ref.substr(tail);
        done = end;
    }
    return out + text.substr(done);
}

// The element that carries a linked file's text in the page.
std::string inlined(const Assembly& a, const Link& link, const fs::path& file) {
    const std::string name = relative_name(a, file);
    std::string text = read_file(file);
    if (!text.empty() && text.back() != '\n') text += '\n';
    const std::string_view element = link.kind == Linked::Script ? "script" : "style";
    if (link.kind == Linked::Script) {
        refuse(name, text, "</script", element);
        // "<!--" would let a later "<script" in the text hide the element's end
        refuse(name, text, "<!--", element);
    } else {
        refuse(name, text, "</style", element);
        text = rebased_sheet(a, file, text);
    }
    return "<" + std::string(element) + " data-src=\"" + name + "\">\n" + text + "</" + std::string(element) + ">\n";
}

// `file` with its includes expanded and its scripts and sheets taken in.
std::string assemble(Assembly& a, const fs::path& file) {
    if (std::find(a.open.begin(), a.open.end(), file) != a.open.end())
        fail("circular include of " + relative_name(a, file));
    a.open.push_back(file);
    std::istringstream in(read_file(file));
    std::string out;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string where = relative_name(a, file) + ":" + std::to_string(number);
        if (const std::string path = included_path(line); !path.empty()) {
            const auto target = file_inside(a, a.root, path);
            if (!target) fail(where + ": no file " + path + " inside the page folder");
            a.taken.insert(*target);
            out += assemble(a, *target);
        } else if (const auto link = linked_file(line, where)) {
            const auto target = file_inside(a, a.page_dir, link->path);
            if (!target) fail(where + ": no file " + link->path + " inside the page folder");
            a.taken.insert(*target);
            out += inlined(a, *link, *target);
        } else {
            out += line + "\n";
        }
    }
    a.open.pop_back();
    return out;
}

// The files some page's include line names: fragments, assembled only as
// part of their page, where their links are read from the page's folder.
std::set<fs::path> fragments(const fs::path& root, const std::vector<fs::path>& files) {
    std::set<fs::path> out;
    for (const auto& f : files) {
        if (f.extension() != ".html") continue;
        std::istringstream in(read_file(f));
        for (std::string line; std::getline(in, line);)
            if (const std::string path = included_path(line); !path.empty()) out.insert((root / path).lexically_normal());
    }
    return out;
}

void write_file(const fs::path& p, const std::string& data) {
    if (fs::exists(p) && read_file(p) == data) return;  // unchanged: keep the old time stamp
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: embed_assets UI_DIR OUT.cpp [ASSEMBLED_DIR]\n");
        return 2;
    }
    const fs::path root = fs::path(argv[1]).lexically_normal();
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() != ".md" && e.path().lexically_normal() != root / "bridge.js")
            files.push_back(e.path().lexically_normal());
    std::sort(files.begin(), files.end());

    // Pages first, so that what they take in is known before the table is made.
    Assembly assembly{root, {}, {}, {}};
    const std::set<fs::path> parts = fragments(root, files);
    std::vector<std::pair<fs::path, std::string>> contents;
    for (const auto& f : files) {
        if (parts.contains(f)) continue;
        assembly.page_dir = f.parent_path();
        contents.emplace_back(f, f.extension() == ".html" ? assemble(assembly, f) : std::string());
    }
    std::erase_if(contents, [&](const auto& c) { return assembly.taken.contains(c.first); });
    for (auto& [file, data] : contents)
        if (file.extension() != ".html") data = read_file(file);

    std::string src = "// Generated by embed_assets from the page folder; do not edit.\n"
                      "#include \"shell/assets.hpp\"\n\nnamespace shell {\nnamespace {\n";
    std::string table = "constexpr Asset kAssets[] = {\n";
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const auto& [file, data] = contents[i];
        if (argc == 4 && file.extension() == ".html") write_file(fs::path(argv[3]) / fs::relative(file, root), data);
        auto packed = compress(data);
        src += "constexpr unsigned char kData" + std::to_string(i) + "[] = {";
        for (std::size_t k = 0; k < packed.size(); ++k) {
            if (k % 24 == 0) src += "\n";
            src += std::to_string(packed[k]) + ",";
        }
        src += "};\n";
        std::string key = "/" + fs::relative(file, root).generic_string();
        table += "    {" + literal(key) + ", {kData" + std::to_string(i) + ", sizeof kData" + std::to_string(i) +
                 "}, " + std::to_string(data.size()) + "},\n";
    }
    table += "};\n";
    src += table + "}  // namespace\n\nstd::span<const Asset> asset_table() { return kAssets; }\n\n}  // namespace shell\n";

    write_file(argv[2], src);
    return 0;
}
