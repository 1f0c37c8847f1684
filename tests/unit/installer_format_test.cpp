/*
 * Feeds bytes to the updater's unpacking step and checks which ones yield a program and which
 * refusal the others get. Both bare executables and gzip-compressed tar archives go through
 * program_in, which writes them to a temporary file, hands that over, and reads the result back.
 * The archive cases are built by running tar on a staging folder; the damaged executables are
 * edited copies of one valid program. Wrong content and excessive size have separate refusal
 * texts, so each test also checks the reason.
 */
#include <gtest/gtest.h>

#include <elf.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "installer_maker.hpp"
#include "minisign_tool.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"
#include "updater/installer_format.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::slurp;
using test_support::spit;

// Accepted archives must give these bytes back exactly, and the damaged variants start from copies
// of them. The length matters too: the size test sets its limit one byte below it.
const std::string kElf = test_fakes::elf_for_this_machine(std::string(3000, 'x'));

// Dot files are listed as well, so a leftover with either temporary prefix shows up. The order is
// whatever the directory gives, which is enough for the comparison with an empty list.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
}

// The bytes of the program `installer` holds, or the refusal; either way
// nothing of the unpacking is left in the folder afterwards.
std::expected<std::string, std::string> program_in(const std::string& installer, std::size_t max_bytes) {
    test_support::TempFolder folder{"torvanel-installer"};
    // A result that matches no expected refusal, so a test cannot pass when the temporary file was
    // never created.
    std::expected<std::string, std::string> out = std::unexpected(std::string("not run"));
    {
        // The inner block ends the life of both file objects before the folder is listed. The
        // program has to be read inside it, while its file still exists.
        auto file = base::files::TempFile::create(folder.path(), ".torvanel.dl.");
        EXPECT_TRUE(file);
        if (!file) return out;
        EXPECT_EQ(file->append(installer), 0);
        // Ownership of the downloaded file passes to the call, so `file` must not be used after
        // this line.
        auto program = updater::executable_from_installer(std::move(*file), ".torvanel.new.", max_bytes);
        if (program)
            out = slurp(program->path());
        else
            out = std::unexpected(program.error());
    }
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{});
    return out;
}

// One archive layout and its expected outcome. The staging folder exists only while the test runs,
// so the case carries a function to fill it rather than ready-made arguments.
struct ArchiveCase {
    std::string name;
    // Fills the staging folder and gives the tar arguments after -czf OUT.
    std::function<std::vector<std::string>(const fs::path& staging)> make;
    bool accepted;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.name; }

class InstallerArchive : public ::testing::TestWithParam<ArchiveCase> {};

// Archives as the real tar program makes them.
TEST_P(InstallerArchive, OnlyOneRegularFileNamedTorvanel) {
    const ArchiveCase& c = GetParam();
    test_support::TempFolder folder{"torvanel-archive"};
    fs::create_directories(folder / "staging/sub");
    // P keeps member names as given. Without it GNU tar strips a leading "../", and the
    // parent_path case would turn into an ordinary, acceptable archive. The output lies outside
    // the staging folder, so it cannot become a member of itself.
    std::vector<std::string> argv{"tar", "-czPf", (folder / "out.tar.gz").string()};
    for (auto& a : c.make(folder / "staging")) argv.push_back(a);
    ASSERT_EQ(test_fakes::run_program(argv), 0);
    // The 1 MiB limit is far above these small archives, so a refusal here concerns the content
    // and not the size.
    auto exe = program_in(slurp(folder / "out.tar.gz"), 1 << 20);
    if (c.accepted) {
        ASSERT_TRUE(exe) << exe.error();
        EXPECT_EQ(*exe, kElf);
    } else {
        ASSERT_FALSE(exe);
        EXPECT_EQ(exe.error(), "invalid updater binary format");
    }
}

// With -C, tar stores the names just as listed, relative to `dir`: in(s / "sub", {"../torvanel"})
// stores "../torvanel", not a path containing the staging folder.
std::vector<std::string> in(const fs::path& dir, std::vector<std::string> names) {
    std::vector<std::string> out{"-C", dir.string()};
    out.insert(out.end(), names.begin(), names.end());
    return out;
}

// The one file "torvanel" holding `content`.
std::function<std::vector<std::string>(const fs::path&)> sole_file(std::string content) {
    // The content is captured by value because the function runs in the test body, long after
    // sole_file has returned.
    return [content](const fs::path& s) {
        spit(s / "torvanel", content);
        return in(s, {"torvanel"});
    };
}

// The last argument turns each case's name into part of the test name, so names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Archives, InstallerArchive,
    ::testing::Values(
        ArchiveCase{"one_file", sole_file(kElf), true},
        ArchiveCase{"text_file", sole_file("#!/bin/sh\necho 'the new version'\n"), false},
        ArchiveCase{"program_for_another_machine", sole_file(test_fakes::elf_for_another_machine(std::string(3000, 'x'))),
                    false},
        ArchiveCase{"empty_file", sole_file(""), false},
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
                        // tar stores the link itself, not the shell it points to, so the name is
                        // right but the entry is no regular file.
                        fs::create_symlink("/bin/sh", s / "torvanel");
                        return in(s, {"torvanel"});
                    },
                    false},
        ArchiveCase{"hard_link_after_the_file",
                    [](const fs::path& s) {
                        spit(s / "torvanel", kElf);
                        // Both names share one inode, so tar writes the first as a regular file
                        // and the second as a link entry without content.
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
                        // A name that merely begins with "torvanel" must not pass.
                        spit(s / "torvanel2", kElf);
                        return in(s, {"torvanel2"});
                    },
                    false}),
    [](const ::testing::TestParamInfo<ArchiveCase>& param) { return param.param.name; });

// This machine's program with one byte of its header changed.
std::string changed(std::size_t offset, unsigned char value) {
    // Only one byte is written, yet this can set the two-byte e_type on a little-endian machine:
    // its low byte comes first, and ET_REL, ET_DYN and ET_CORE (1, 3 and 4) all fit in it.
    std::string elf = kElf;
    elf[offset] = static_cast<char>(value);
    return elf;
}

// The program with its header (or its first program header) edited.
std::string with_header(const std::function<void(Elf64_Ehdr&)>& edit) {
    // Works on a copy, so kElf stays whole for the other cases.
    std::string elf = kElf;
    edit(*reinterpret_cast<Elf64_Ehdr*>(elf.data()));
    return elf;
}
// Hands `edit` the first PT_LOAD entry and the file size, which lets a case place a segment's end
// relative to the end of the file. With no such entry the program comes back unchanged.
std::string with_first_load(const std::function<void(Elf64_Phdr&, std::size_t file_size)>& edit) {
    std::string elf = kElf;
    const auto& header = *reinterpret_cast<const Elf64_Ehdr*>(elf.data());
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        auto& ph = *reinterpret_cast<Elf64_Phdr*>(elf.data() + header.e_phoff + i * sizeof(Elf64_Phdr));
        if (ph.p_type != PT_LOAD) continue;
        edit(ph, elf.size());
        break;
    }
    return elf;
}

TEST(InstallerFormat, OnlyAProgramThisMachineRuns) {
    auto elf = program_in(kElf, 1 << 20);
    ASSERT_TRUE(elf) << elf.error();
    EXPECT_EQ(*elf, kElf);
    // A position-independent executable is one too.
    const std::string pie = changed(offsetof(Elf64_Ehdr, e_type), ET_DYN);
    EXPECT_EQ(program_in(pie, 1 << 20), pie);

    // The edited offsets sit on the edges of the range checks. A table at size - 8 leaves 8 bytes
    // for a 56-byte program header. One at 2^64 - 17 plus 56 wraps round to 39, which looks inside
    // the file unless the sum is guarded. A p_filesz of size - p_offset + 1 ends exactly one byte
    // past the end.
    const std::string refused[] = {
        "#!/bin/sh\necho new\n",
        std::string("MZ\x90\x00", 4),
        std::string(),
        std::string("\x1F\x8B\x08 not really gzip"),
        std::string("\x7F" "ELF", 4),  // the magic alone
        kElf.substr(0, 40),            // a header cut short
        // The real program cut short: its header alone, then part of its
        // segments; each had a whole header and ran nowhere.
        test_fakes::first_bytes_of(TORVANEL_EXE, 64),
        test_fakes::first_bytes_of(TORVANEL_EXE, 4096),
        test_fakes::first_bytes_of(TORVANEL_EXE, std::size_t{1} << 20),
        // Program headers that are not there or not of their kind, and a
        // segment that ends past the file.
        with_header([](Elf64_Ehdr& h) { h.e_phoff = kElf.size() - 8; }),
        with_header([](Elf64_Ehdr& h) { h.e_phoff = ~std::uint64_t{0} - 16; }),
        with_header([](Elf64_Ehdr& h) { h.e_phnum = 0; }),
        with_header([](Elf64_Ehdr& h) { h.e_phentsize = sizeof(Elf64_Phdr) - 1; }),
        with_first_load([](Elf64_Phdr& ph, std::size_t size) { ph.p_filesz = size - ph.p_offset + 1; }),
        with_first_load([](Elf64_Phdr& ph, std::size_t) { ph.p_offset = ~std::uint64_t{0} - 8; }),
        test_fakes::elf_for_another_machine(std::string(3000, 'x')),
        changed(offsetof(Elf64_Ehdr, e_type), ET_REL),   // an object file
        changed(offsetof(Elf64_Ehdr, e_type), ET_CORE),  // a core dump
        changed(EI_CLASS, kElf[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64),
        changed(EI_DATA, kElf[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB),
    };
    // The index in the messages identifies the entry, since most of these inputs are unreadable as
    // text.
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        auto r = program_in(refused[i], 1 << 20);
        ASSERT_FALSE(r) << "case " << i;
        EXPECT_EQ(r.error(), "invalid updater binary format") << "case " << i;
    }
}

TEST(InstallerFormat, ArchiveThatUnpacksTooLargeIsRefused) {
    test_support::TempFolder folder{"torvanel-archive"};
    const std::string tar = test_fakes::tar_of(folder.path(), kElf);
    ASSERT_FALSE(tar.empty());
    const std::string archive = test_fakes::gzip_of(tar);
    // The untouched archive passes first, so the refusals below come from the lowered limit, the
    // padding or the damage.
    EXPECT_EQ(program_in(archive, 1 << 20), kElf);
    // An entry larger than the limit.
    auto refused = program_in(archive, kElf.size() - 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "installer too large");
    // An entry within it, then more zero blocks than the limit allows: the
    // count grows with what is unpacked, whatever the archive would hold.
    auto padded = program_in(test_fakes::gzip_of(tar, std::uint64_t{4} << 20), 1 << 20);
    ASSERT_FALSE(padded);
    EXPECT_EQ(padded.error(), "installer too large");
    // A cut archive is no archive, nor is one with something after it.
    for (const std::string& bad : {archive.substr(0, archive.size() - 8), archive + archive, archive + "x"}) {
        // A gzip member ends in 8 bytes of checksum and length, so the cut copy still holds all
        // its compressed data and is refused for the missing trailer alone. Two joined members are
        // valid gzip, but not a valid installer.
        auto r = program_in(bad, 1 << 20);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "invalid updater binary format");
    }
}

}  // namespace
