#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "minisign_tool.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"
#include "updater/installer_format.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::slurp;
using test_support::spit;

const std::string kElf = std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(3000, 'x');

struct ArchiveCase {
    std::string name;
    // Fills the staging folder and gives the tar arguments after -czf OUT.
    std::function<std::vector<std::string>(const fs::path& staging)> make;
    bool accepted;
};

void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.name; }

class InstallerArchive : public ::testing::TestWithParam<ArchiveCase> {};

// Archives as the real tar program makes them.
TEST_P(InstallerArchive, OnlyOneRegularFileNamedTorvanel) {
    const ArchiveCase& c = GetParam();
    test_support::TempFolder folder{"torvanel-archive"};
    fs::create_directories(folder / "staging/sub");
    std::vector<std::string> argv{"tar", "-czPf", (folder / "out.tar.gz").string()};
    for (auto& a : c.make(folder / "staging")) argv.push_back(a);
    ASSERT_EQ(test_fakes::run_program(argv), 0);
    auto exe = updater::executable_from_installer(slurp(folder / "out.tar.gz"), 1 << 20);
    if (c.accepted) {
        ASSERT_TRUE(exe) << exe.error();
        EXPECT_EQ(*exe, kElf);
    } else {
        ASSERT_FALSE(exe);
        EXPECT_EQ(exe.error(), "invalid updater binary format");
    }
}

std::vector<std::string> in(const fs::path& dir, std::vector<std::string> names) {
    std::vector<std::string> out{"-C", dir.string()};
    out.insert(out.end(), names.begin(), names.end());
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Archives, InstallerArchive,
    ::testing::Values(
        ArchiveCase{"one_file",
                    [](const fs::path& s) {
                        spit(s / "torvanel", kElf);
                        return in(s, {"torvanel"});
                    },
                    true},
        ArchiveCase{"parent_path",
                    [](const fs::path& s) {
                        spit(s / "torvanel", kElf);
                        return in(s / "sub", {"../torvanel"});
                    },
                    false},
        ArchiveCase{"dot_slash_path",
                    [](const fs::path& s) {
                        spit(s / "torvanel", kElf);
                        return in(s, {"./torvanel"});
                    },
                    false},
        ArchiveCase{"inside_a_folder",
                    [](const fs::path& s) {
                        spit(s / "sub/torvanel", kElf);
                        return in(s, {"sub/torvanel"});
                    },
                    false},
        ArchiveCase{"folder_named_torvanel",
                    [](const fs::path& s) {
                        fs::create_directory(s / "torvanel");
                        return in(s, {"torvanel"});
                    },
                    false},
        ArchiveCase{"symbolic_link",
                    [](const fs::path& s) {
                        fs::create_symlink("/bin/sh", s / "torvanel");
                        return in(s, {"torvanel"});
                    },
                    false},
        ArchiveCase{"hard_link_after_the_file",
                    [](const fs::path& s) {
                        spit(s / "torvanel", kElf);
                        fs::create_hard_link(s / "torvanel", s / "other");
                        return in(s, {"torvanel", "other"});
                    },
                    false},
        ArchiveCase{"second_file",
                    [](const fs::path& s) {
                        spit(s / "torvanel", kElf);
                        spit(s / "readme", "hello");
                        return in(s, {"torvanel", "readme"});
                    },
                    false},
        ArchiveCase{"other_name",
                    [](const fs::path& s) {
                        spit(s / "torvanel2", kElf);
                        return in(s, {"torvanel2"});
                    },
                    false}),
    [](const ::testing::TestParamInfo<ArchiveCase>& param) { return param.param.name; });

TEST(InstallerFormat, ElfItselfOrNothing) {
    auto elf = updater::executable_from_installer(kElf, 1 << 20);
    ASSERT_TRUE(elf);
    EXPECT_EQ(*elf, kElf);
    for (std::string other : {std::string("#!/bin/sh\necho new\n"), std::string("MZ\x90\x00", 4), std::string(),
                              std::string("\x1F\x8B\x08 not really gzip")}) {
        auto refused = updater::executable_from_installer(other, 1 << 20);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "invalid updater binary format");
    }
}

TEST(InstallerFormat, ArchiveThatUnpacksTooLargeIsRefused) {
    test_support::TempFolder folder{"torvanel-archive"};
    spit(folder / "torvanel", kElf);
    ASSERT_EQ(test_fakes::run_program({"tar", "-czf", (folder / "out.tar.gz").string(), "-C", folder.path().string(),
                                       "torvanel"}),
              0);
    const std::string archive = slurp(folder / "out.tar.gz");
    ASSERT_LT(archive.size(), 1000u);  // zeros and x's pack small
    auto refused = updater::executable_from_installer(archive, 1000);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "installer too large");
    // A cut archive is no archive.
    auto cut = updater::executable_from_installer(archive.substr(0, archive.size() - 8), 1 << 20);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "invalid updater binary format");
}

}  // namespace
