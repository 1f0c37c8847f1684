// embed_assets UI_DIR OUT.cpp [ASSEMBLED_DIR]: compresses every file under
// UI_DIR with Brotli into a C++ source that defines the executable's asset
// table, keyed by the file's path inside UI_DIR with a leading "/".
//
// An HTML page is assembled first: a line that holds only
//     <!-- include screens/NAME.html -->
// is replaced by that file (a path inside UI_DIR; included files may include
// others). Included files are not assets of their own, nor is the folder's
// documentation (*.md). Each assembled page is also written under
// ASSEMBLED_DIR, for a look at what the program serves. A missing or
// circular include stops the build with the file and line.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

struct Assembly {
    const fs::path& root;
    std::set<fs::path> included;  // every file taken into a page
    std::vector<fs::path> open;   // the includes being expanded, outermost first
};

// `file` with its includes expanded.
std::string assemble(Assembly& a, const fs::path& file) {
    if (std::find(a.open.begin(), a.open.end(), file) != a.open.end())
        fail("circular include of " + fs::relative(file, a.root).generic_string());
    a.open.push_back(file);
    std::istringstream in(read_file(file));
    std::string out;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string path = included_path(line);
        if (path.empty()) {
            out += line + "\n";
            continue;
        }
        const fs::path target = (a.root / path).lexically_normal();
        const std::string where = fs::relative(file, a.root).generic_string() + ":" + std::to_string(number);
        const auto rel = target.lexically_relative(a.root);
        if (rel.empty() || *rel.begin() == ".." || !fs::is_regular_file(target))
            fail(where + ": no file " + path + " inside the page folder");
        a.included.insert(target);
        out += assemble(a, target);
    }
    a.open.pop_back();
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
        if (e.is_regular_file() && e.path().extension() != ".md") files.push_back(e.path().lexically_normal());
    std::sort(files.begin(), files.end());

    // Pages first, so that what they take in is known before the table is made.
    Assembly assembly{root, {}, {}};
    std::vector<std::pair<fs::path, std::string>> contents;
    for (const auto& f : files)
        contents.emplace_back(f, f.extension() == ".html" ? assemble(assembly, f) : read_file(f));
    std::erase_if(contents, [&](const auto& c) { return assembly.included.contains(c.first); });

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
