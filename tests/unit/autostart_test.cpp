/*
 * Exercises the autostart functions against a throwaway config folder, so the user's real desktop
 * settings stay untouched. The fixture points XDG_CONFIG_HOME at that folder before each test and
 * puts the environment back afterwards. The tests write an entry through enable, then read or edit
 * the file directly and compare that with what the other autostart calls report. The helpers
 * decode the Exec line on their own, so quoting is checked by a round trip as well as by literal
 * text.
 */
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/autostart.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;
using namespace platform::linux_desktop;

namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    // Copied at once, because a later setenv may invalidate getenv's pointer. An unset variable
    // stays distinct from an empty one, which restore needs.
    return value ? std::optional<std::string>(value) : std::nullopt;
}
void restore(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// The temporary stream closes at the end of the statement, so the text is on disk before the
// caller goes on.
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string exec_line(const std::string& entry) {
    std::istringstream in(entry);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("Exec=")) return line.substr(5);
    return {};
}

// Reads an Exec value the way a desktop does: string escapes first, then
// the quoting, then the doubled percent signs.
std::vector<std::string> decode_exec(const std::string& value) {
    std::string plain;
    // A backslash in a path is four in the file: this pass makes them two, the quoting pass below
    // makes them one.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            plain += value[i];
            continue;
        }
        char c = value[++i];
        plain += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 's' ? ' ' : c;
    }
    std::vector<std::string> args;
    std::string arg;
    // `any` records that an argument has begun, so "" yields an empty argument while a run of
    // spaces yields none.
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        char c = plain[i];
        // Within quotes the character after a backslash is taken literally, so an escaped quote
        // does not end the argument.
        if (quoted && c == '\\') arg += plain[++i];
        else if (c == '"') quoted = !quoted, any = true;
        else if (c == ' ' && !quoted) {
            if (any) args.push_back(arg);
            arg.clear(), any = false;
        } else arg += c, any = true;
    }
    if (any) args.push_back(arg);
    // Stepping past the sign that is kept stops it from pairing again: "%%%%" becomes "%%", not
    // "%".
    for (auto& a : args)
        for (std::size_t at = 0; (at = a.find("%%", at)) != std::string::npos; ++at) a.erase(at, 1);
    return args;
}

class Autostart : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (root_ / "conf").c_str(), 1);
        entry_ = root_ / "conf" / "autostart" / "torvanel.desktop";
    }
    void TearDown() override {
        restore("XDG_CONFIG_HOME", saved_config_);
        restore("HOME", saved_home_);
    }
    test_support::TempFolder dir_{"autostart_test"};
    fs::path root_ = dir_.path(), entry_;
    // Read during construction, before SetUp changes the environment; saving them in SetUp after
    // its setenv would record the test's own value.
    std::optional<std::string> saved_config_ = env("XDG_CONFIG_HOME"), saved_home_ = env("HOME");
};

TEST_F(Autostart, EntryPathFollowsXdgConfigHome) {
    EXPECT_EQ(autostart::entry_path(), entry_.string());
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    std::string from_home = (root_ / "home" / ".config" / "autostart" / "torvanel.desktop").string();
    // An empty or relative XDG_CONFIG_HOME counts as unset, so the path falls back to .config
    // under HOME.
    for (const char* ignored : {"", "relative/conf"}) {
        ::setenv("XDG_CONFIG_HOME", ignored, 1);
        EXPECT_EQ(autostart::entry_path(), from_home) << ignored;
    }
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(autostart::entry_path(), from_home);
    // Nothing has created the home folder yet, so enable has to make the whole chain of parents.
    ASSERT_TRUE(autostart::enable("/opt/torvanel/torvanel"));
    EXPECT_TRUE(fs::exists(from_home));
}

TEST_F(Autostart, EnableWritesQuotedExecutable) {
    // `exec` is the text as it stands in the file. A quote is escaped once for the quoting and
    // that backslash is doubled for the string escape, giving two backslashes before it.
    struct Case {
        std::string exe, exec;
    } cases[] = {
        {"/opt/torvanel/torvanel", R"("/opt/torvanel/torvanel" --hidden)"},
        {"/home/u/My Apps/torvanel", R"("/home/u/My Apps/torvanel" --hidden)"},
        {R"(/tmp/say "hi"/torvanel)", R"("/tmp/say \\"hi\\"/torvanel" --hidden)"},
        {"/tmp/$x/`y`/torvanel", R"("/tmp/\\$x/\\`y\\`/torvanel" --hidden)"},
        {R"(/tmp/a\b/100%/torvanel)", R"("/tmp/a\\\\b/100%%/torvanel" --hidden)"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(autostart::enable(c.exe)) << c.exe;
        std::string entry = read_file(entry_);
        EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n")) << entry;
        // The newlines at both ends make the match cover a whole line, not part of a longer key or
        // value.
        for (const char* line : {"\nType=Application\n", "\nName=torvanel\n", "\nX-GNOME-Autostart-enabled=true\n"})
            EXPECT_NE(entry.find(line), std::string::npos) << line;
        EXPECT_EQ(exec_line(entry), c.exec);
        EXPECT_EQ(decode_exec(exec_line(entry)), (std::vector<std::string>{c.exe, "--hidden"}));
        EXPECT_EQ(autostart::is_enabled(), true) << c.exe;
    }
    // Later arguments are quoted only where needed: a plain flag stays bare, while a blank inside
    // or an empty argument forces quotes.
    EXPECT_EQ(autostart::exec_value("/x", {"--hidden", "a b", ""}), R"("/x" --hidden "a b" "")");

    // Folders made private, the entry readable, no temporary left behind.
    struct stat st{};
    for (const fs::path& dir : {root_ / "conf", root_ / "conf" / "autostart"}) {
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
    ASSERT_EQ(::stat(entry_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Every case above wrote to the same path, so exactly one file may remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(Autostart, SwitchedOffByTheDesktopUntilEnabledAgain) {
    const std::string on = "X-GNOME-Autostart-enabled=true";
    // The cases vary blanks around the equals sign and at the line's end, and show that comments
    // and keys in another group do not count.
    struct Case {
        std::string replacement;
        bool enabled;
    } cases[] = {
        {"X-GNOME-Autostart-enabled=false", false},
        {"X-GNOME-Autostart-enabled = false", false},
        {on + "\nHidden=true", false},
        {on + "\nHidden = true  ", false},
        {on + "\nHidden=false", true},
        {on + "\n# Hidden=true", true},
        {on + "\n[Desktop Action quit]\nHidden=true\nX-GNOME-Autostart-enabled=false", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(autostart::enable("/opt/torvanel/torvanel"));
        std::string entry = read_file(entry_);
        // The line must be present: replace throws if find returned npos.
        entry.replace(entry.find(on), on.size(), c.replacement);
        write_file(entry_, entry);
        EXPECT_EQ(autostart::is_enabled(), c.enabled) << c.replacement;

        // Enabling again has to rewrite the whole entry, since a surviving Hidden line would keep
        // it switched off.
        ASSERT_TRUE(autostart::enable("/opt/torvanel/torvanel"));
        EXPECT_EQ(autostart::is_enabled(), true) << c.replacement;
        EXPECT_EQ(read_file(entry_).find("Hidden"), std::string::npos);
    }
}

TEST_F(Autostart, DisableRemovesTheEntryOnce) {
    EXPECT_EQ(autostart::is_enabled(), false);  // no folder at all
    EXPECT_EQ(autostart::disable().error(), "No such file or directory");
    ASSERT_TRUE(autostart::enable("/opt/torvanel/torvanel"));
    ASSERT_TRUE(autostart::disable());
    EXPECT_FALSE(fs::exists(entry_));
    EXPECT_EQ(autostart::is_enabled(), false);
    // A second disable reports the missing file as an error, whereas is_enabled answers a plain
    // false for the same state.
    auto again = autostart::disable();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "No such file or directory");
}

TEST_F(Autostart, UnusableFolderGivesTheSystemText) {
    fs::create_directories(root_ / "conf");
    // A regular file where the folder belongs is an error even for is_enabled, unlike a folder
    // that is merely absent.
    write_file(root_ / "conf" / "autostart", "not a folder");
    EXPECT_EQ(autostart::is_enabled().error(), "Not a directory");
    EXPECT_EQ(autostart::enable("/opt/torvanel/torvanel").error(), "Not a directory");
    EXPECT_EQ(autostart::disable().error(), "Not a directory");
}

TEST(AutostartExecutable, IsTheRunningProgram) {
    auto exe = running_executable();
    ASSERT_TRUE(exe) << exe.error();
    EXPECT_TRUE(fs::path(*exe).is_absolute());
    // Compares the files themselves, not the spelling of their paths.
    EXPECT_TRUE(fs::equivalent(*exe, "/proc/self/exe"));
}

}  // namespace
