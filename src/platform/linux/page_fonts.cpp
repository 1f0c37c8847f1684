/*
 * Points fontconfig at a generated file that includes the system's configuration and then maps
 * font families named by the page to Noto CJK faces. use_page_fonts finds the system file, renders
 * the text with page_font_config, writes it into the runtime folder when it differs, and last sets
 * FONTCONFIG_FILE. A failed check or write ends the call early and leaves the environment as it
 * was. It has to run before fontconfig first loads its configuration in this process, since that
 * is when the variable is read.
 */
#include "platform/linux/page_fonts.hpp"

#include <stdlib.h>

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/files.hpp"

namespace platform::linux_desktop {

namespace {

struct Alias {
    std::string_view family;  // as the page's style sheets and appearance settings name it
    std::string_view face;    // what this platform has in its place
};

constexpr std::string_view kSans = "Noto Sans CJK JP";
constexpr std::string_view kSerif = "Noto Serif CJK JP";

// The size has to match the rows: more rows do not compile, and fewer would put empty aliases into
// the output.
constexpr std::array<Alias, 10> kAliases{{
    {"-apple-system", kSans},
    {"Hiragino Sans", kSans},
    {"Hiragino Kaku Gothic ProN", kSans},
    {"Yu Gothic UI", kSans},
    {"Yu Gothic", kSans},
    {"YuGothic", kSans},
    {"Noto Sans JP", kSans},
    {"Hiragino Mincho ProN", kSerif},
    {"Yu Mincho", kSerif},
    {"YuMincho", kSerif},
}};

constexpr std::string_view kFileName = "torvanel-fonts.conf";

// The file fontconfig reads when nothing says otherwise; empty when the
// environment chooses its own set of files, which is left as it is.
std::string system_config_file() {
    if (const char* file = getenv("FONTCONFIG_FILE"); file && *file) return file;
    if (const char* path = getenv("FONTCONFIG_PATH"); path && *path) return {};
    return "/etc/fonts/fonts.conf";
}

// A file that cannot be opened reads as empty, which never equals the generated text, so a first
// start writes it.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string xml_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string page_font_config(std::string_view system_config) {
    std::string out =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<!-- Written by torvanel at each start for its web view; the system's configuration, then the\n"
        "     page's Windows and macOS type faces as the faces of this machine. -->\n<fontconfig>\n"
        "  <include>" + xml_text(system_config) + "</include>\n";
    for (const Alias& alias : kAliases)
        out += "  <alias binding=\"strong\"><family>" + xml_text(alias.family) + "</family><prefer><family>" +
               xml_text(alias.face) + "</family></prefer></alias>\n";
    return out + "</fontconfig>\n";
}

void use_page_fonts(const char* runtime_dir) {
    if (!runtime_dir || !*runtime_dir) return;
    const std::string system = system_config_file();
    std::error_code ec;
    if (system.empty() || !std::filesystem::is_regular_file(system, ec) ||
        !std::filesystem::is_directory(runtime_dir, ec))
        return;
    const std::filesystem::path file = std::filesystem::path(runtime_dir) / kFileName;
    const std::string text = page_font_config(system);
    // An unchanged file is not rewritten. When the write fails, the variable stays untouched, so
    // fontconfig is not sent to a missing or outdated file.
    if (file_text(file) != text && !base::files::replace_file(file, text, 0600)) return;
    setenv("FONTCONFIG_FILE", file.c_str(), 1);
}

}  // namespace platform::linux_desktop
