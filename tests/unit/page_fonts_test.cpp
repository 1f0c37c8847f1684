// The web view's fontconfig file, read by the real fontconfig: the page's
// Windows and macOS face names come out as the installed Japanese faces, and
// every other name as the system has it.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/linux/page_fonts.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;
using platform::linux_desktop::page_font_config;
using platform::linux_desktop::use_page_fonts;
using test_support::TempFolder;

namespace {

constexpr const char* kSystemConfig = "/etc/fonts/fonts.conf";

// The family fontconfig gives for `family` with the configuration in `file`.
std::string matched_family(const fs::path& file, const char* family) {
    FcConfig* config = FcConfigCreate();
    std::string out;
    if (FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) &&
        FcConfigBuildFonts(config)) {
        // as a web view asks: the family as it is ("-apple-system" is no name with a size)
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* name = nullptr;
            if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) out = reinterpret_cast<char*>(name);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return out;
}

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Keeps the variables the tests set, and puts them back.
struct SavedFontEnvironment {
    std::optional<std::string> file = env("FONTCONFIG_FILE"), path = env("FONTCONFIG_PATH");
    SavedFontEnvironment() {
        unsetenv("FONTCONFIG_FILE");
        unsetenv("FONTCONFIG_PATH");
    }
    ~SavedFontEnvironment() {
        for (auto [name, value] : {std::pair{"FONTCONFIG_FILE", &file}, std::pair{"FONTCONFIG_PATH", &path}}) {
            if (*value) setenv(name, (*value)->c_str(), 1);
            else unsetenv(name);
        }
    }
};

}  // namespace

TEST(PageFonts, TheFacesThePageNamesAreTheInstalledJapaneseFaces) {
    if (!fs::is_regular_file(kSystemConfig)) GTEST_SKIP() << "no system fontconfig file";
    TempFolder folder;
    const fs::path file = folder.path() / "fonts.conf";
    std::ofstream(file) << page_font_config(kSystemConfig);
    // the page's faces, from its type settings
    for (const char* family : {"-apple-system", "Hiragino Sans", "Yu Gothic UI", "YuGothic", "Noto Sans JP"})
        EXPECT_EQ(matched_family(file, family), "Noto Sans CJK JP") << family;
    for (const char* family : {"Hiragino Mincho ProN", "Yu Mincho"})
        EXPECT_EQ(matched_family(file, family), "Noto Serif CJK JP") << family;
    // the system's own rules still hold for the rest
    const fs::path system = kSystemConfig;
    for (const char* family : {"sans-serif", "monospace", "DejaVu Sans"})
        EXPECT_EQ(matched_family(file, family), matched_family(system, family)) << family;
}

TEST(PageFonts, TheWebViewReadsTheFileOnlyWhereItCanBeWrittenAndNothingElseChoseTheFiles) {
    if (!fs::is_regular_file(kSystemConfig)) GTEST_SKIP() << "no system fontconfig file";
    SavedFontEnvironment saved;
    TempFolder folder;
    const fs::path file = folder.path() / "torvanel-fonts.conf";

    use_page_fonts(nullptr);
    use_page_fonts((folder.path() / "none").c_str());
    EXPECT_FALSE(env("FONTCONFIG_FILE"));

    setenv("FONTCONFIG_PATH", folder.path().c_str(), 1);
    use_page_fonts(folder.path().c_str());
    EXPECT_FALSE(env("FONTCONFIG_FILE"));
    unsetenv("FONTCONFIG_PATH");

    use_page_fonts(folder.path().c_str());
    EXPECT_EQ(env("FONTCONFIG_FILE"), file.string());
    EXPECT_EQ((fs::status(file).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(matched_family(file, "Yu Gothic UI"), "Noto Sans CJK JP");

    // a file chosen before is the one taken in, not the system's
    const fs::path chosen = folder.path() / "chosen.conf";
    std::ofstream(chosen) << "<fontconfig><include>" << kSystemConfig << "</include></fontconfig>\n";
    setenv("FONTCONFIG_FILE", chosen.c_str(), 1);
    TempFolder second;
    use_page_fonts(second.path().c_str());
    EXPECT_EQ(env("FONTCONFIG_FILE"), (second.path() / "torvanel-fonts.conf").string());
    std::ifstream in(second.path() / "torvanel-fonts.conf");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("<include>" + chosen.string() + "</include>"), std::string::npos) << text;
}
