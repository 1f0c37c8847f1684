// The opener of files that others put in place, on real files, FIFOs,
// devices and links: only regular files are opened, and a whole read stops
// at its bound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/regular_file.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;
using base::files::Links;
using base::files::ReadFailure;
using test_support::slurp;
using test_support::spit;

namespace {

// Each test gets its own folder with a file of 7 bytes, a FIFO, a directory, and links to the
// file, to the FIFO and to two endless devices. Opening a FIFO for reading normally waits for a
// writer, and none comes here, so an opener that does not allow for that hangs the test rather
// than failing it.
struct PlacedFiles : ::testing::Test {
    test_support::TempFolder tmp{"regular-file"};
    void SetUp() override {
        spit(tmp / "note.md", "本文\n");
        ASSERT_EQ(::mkfifo((tmp / "fifo.md").c_str(), 0600), 0);
        fs::create_symlink("/dev/zero", tmp / "zero.md");
        fs::create_symlink("/dev/urandom", tmp / "urandom.md");
        fs::create_symlink(tmp / "note.md", tmp / "link.md");
        fs::create_symlink(tmp / "fifo.md", tmp / "fifo-link.md");
        fs::create_directory(tmp / "folder.md");
    }
};

// Turns a read into one comparable line: the contents after "read ", or the kind of failure, with
// errno where a system call failed.
std::string outcome(const std::expected<std::string, ReadFailure>& got) {
    if (got) return "read " + *got;
    switch (got.error().kind) {
        case ReadFailure::Kind::not_regular: return "not regular";
        case ReadFailure::Kind::too_large: return "too large";
        case ReadFailure::Kind::system: return "errno " + std::to_string(got.error().err);
    }
    return "?";
}

TEST_F(PlacedFiles, OnlyRegularFilesAreRead) {
    // Refusing links gives "not regular" even when the link leads to a regular file, while a
    // missing name keeps its system error.
    struct Case {
        const char* name;
        Links links;
        std::string expected;
    } cases[] = {
        {"note.md", Links::follow, "read 本文\n"},
        {"note.md", Links::refuse, "read 本文\n"},
        {"link.md", Links::follow, "read 本文\n"},
        {"link.md", Links::refuse, "not regular"},
        {"fifo.md", Links::follow, "not regular"},
        {"fifo-link.md", Links::follow, "not regular"},
        {"zero.md", Links::follow, "not regular"},
        {"urandom.md", Links::follow, "not regular"},
        {"zero.md", Links::refuse, "not regular"},
        {"folder.md", Links::follow, "not regular"},
        {"missing.md", Links::follow, "errno " + std::to_string(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.links == Links::follow ? " followed" : " not followed"));
        EXPECT_EQ(outcome(base::files::read_regular_file(tmp / c.name, c.links)), c.expected);
    }
}

// Sparse files: their size costs nothing on the disk.
TEST_F(PlacedFiles, AWholeReadStopsAtItsBound) {
    constexpr std::uint64_t kBound = std::uint64_t{16} << 20;
    // resize_file grows the 7-byte note with zeros to 16777216 bytes. The bound is inclusive:
    // exactly that many bytes are read, one more is refused.
    fs::resize_file(tmp / "note.md", kBound);
    auto at_bound = base::files::read_regular_file(tmp / "note.md", Links::follow, kBound);
    ASSERT_TRUE(at_bound);
    EXPECT_EQ(at_bound->size(), kBound);
    fs::resize_file(tmp / "note.md", kBound + 1);
    EXPECT_EQ(outcome(base::files::read_regular_file(tmp / "note.md", Links::follow, kBound)), "too large");
    fs::resize_file(tmp / "note.md", std::uint64_t{3} << 30);
    EXPECT_EQ(outcome(base::files::read_regular_file(tmp / "note.md", Links::follow, kBound)), "too large");
}

// A file that grows between the open and the read is not read past the bound.
TEST_F(PlacedFiles, AFileThatGrowsAfterItsOpenIsStillBounded) {
    auto file = base::files::RegularFile::open(tmp / "note.md", Links::follow);
    ASSERT_TRUE(file);
    // The file has 7 bytes at the open and 100 at the read. A size taken at the open would pass
    // the bound of 50, so the limit has to hold while reading. The test relies on spit writing
    // into the same file, not replacing it.
    spit(tmp / "note.md", std::string(100, 'x'));
    EXPECT_EQ(outcome(file->read_all(50)), "too large");
}

TEST_F(PlacedFiles, ACopyIsMadeOnlyOfARegularFileAndNeverOverAnother) {
    // The mode becomes 0640, so the later comparison shows a mode taken from the source and not
    // one left by the common umask 022.
    fs::permissions(tmp / "note.md", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto copied = base::files::copy_regular_file(tmp / "link.md", tmp / "copy.md", Links::follow);
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, std::string("本文\n").size());
    EXPECT_EQ(slurp(tmp / "copy.md"), "本文\n");
    EXPECT_EQ(fs::status(tmp / "copy.md").permissions(), fs::status(tmp / "note.md").permissions());

    // The copy made above is in the way now, so this one must fail with EEXIST.
    auto again = base::files::copy_regular_file(tmp / "note.md", tmp / "copy.md", Links::follow);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().err, EEXIST);
    for (const char* source : {"fifo.md", "zero.md", "folder.md"}) {
        SCOPED_TRACE(source);
        auto refused = base::files::copy_regular_file(tmp / source, tmp / "other.md", Links::follow);
        ASSERT_FALSE(refused);
        EXPECT_EQ(base::files::failure_text(refused.error()), "not a regular file");
        // A refusal leaves no empty target behind, which would block a later copy to that name.
        EXPECT_FALSE(fs::exists(tmp / "other.md"));
    }
}

}  // namespace
