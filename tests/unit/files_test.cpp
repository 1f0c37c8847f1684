// Private folders and whole-file replacement.
#include "base/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "temp_folder.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;
using base::files::make_private_folders;
using base::files::replace_file;
using Stage = base::files::ReplaceError::Stage;

namespace {

using test_support::slurp;
using test_support::spit;

// Uses lstat, so a symlink would report its own mode and not its target's. The mask 07777 drops
// the file type bits and keeps the permission bits with setuid, setgid and sticky. A failed lstat
// is recorded but does not stop the test; the zeroed struct then gives mode 0.
unsigned mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The iterator gives entries in no fixed order, so the names are sorted before they are compared.
// Dotfiles are listed too, which is how a leftover temporary would show up.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// Sets the umask for one scope, so that the modes asked for are the ones
// the code must set itself.
class Umask {
public:
    // umask() sets the new mask and returns the old one, which the destructor puts back. The mask
    // belongs to the whole process, so a scope left without restoring it would change the modes of
    // files made by later tests.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

class Files : public ::testing::Test {
protected:
    test_support::TempFolder dir_{"files_test"};
    // Initialised from dir_, so it must stay declared after it.
    fs::path root_ = dir_.path();
};

TEST_F(Files, FoldersAreMadePrivateWhateverTheUmask) {
    // With a mask of 0 the system takes no bits away: a folder asked for with 0777 would show up
    // as 0777, so 0700 can only come from the mode the code sets.
    Umask no_mask(0);
    fs::path deep = root_ / "a" / "b" / "c";
    EXPECT_EQ(make_private_folders(deep), 0);
    for (const fs::path& dir : {root_ / "a", root_ / "a" / "b", deep}) EXPECT_EQ(mode_of(dir), 0700u) << dir;
    // Again: nothing to do.
    EXPECT_EQ(make_private_folders(deep), 0);
    // An empty path counts as success, with nothing made.
    EXPECT_EQ(make_private_folders({}), 0);
}

TEST_F(Files, ExistingFoldersKeepTheirMode) {
    Umask no_mask(0);
    fs::create_directory(root_ / "shared");
    fs::permissions(root_ / "shared", static_cast<fs::perms>(0755), fs::perm_options::replace);
    EXPECT_EQ(make_private_folders(root_ / "shared" / "own"), 0);
    EXPECT_EQ(mode_of(root_ / "shared"), 0755u);
    EXPECT_EQ(mode_of(root_ / "shared" / "own"), 0700u);
}

TEST_F(Files, AFileInTheWayIsTheSystemError) {
    spit(root_ / "plain", "x");
    // The file is the last part of the path here, hence EEXIST; in the next call it stands where a
    // parent folder is needed, hence ENOTDIR.
    EXPECT_EQ(make_private_folders(root_ / "plain"), EEXIST);
    EXPECT_EQ(make_private_folders(root_ / "plain" / "sub"), ENOTDIR);
    EXPECT_EQ(slurp(root_ / "plain"), "x");
}

TEST_F(Files, ReplaceWritesTheModeAskedForAndLeavesNoTemporary) {
    Umask no_mask(0);
    fs::path p = root_ / "window.json";
    ASSERT_TRUE(replace_file(p, "first", 0600).has_value());
    EXPECT_EQ(slurp(p), "first");
    EXPECT_EQ(mode_of(p), 0600u);

    // A longer old text is replaced whole; a looser old mode is not kept.
    spit(p, "a much longer old text than the new one");
    fs::permissions(p, fs::perms::all, fs::perm_options::replace);
    ASSERT_TRUE(replace_file(p, "new", 0644).has_value());
    EXPECT_EQ(slurp(p), "new");
    EXPECT_EQ(mode_of(p), 0644u);
    // Both replacements are done by now, so a temporary left by either would be a second name
    // here.
    EXPECT_EQ(names_in(root_), std::vector<std::string>{"window.json"});

    ASSERT_TRUE(replace_file(p, "", 0600).has_value());
    EXPECT_EQ(slurp(p), "");
}

TEST_F(Files, FailedRenameKeepsTheOldTargetAndRemovesTheTemporary) {
    fs::path p = root_ / "window.json";
    // A folder at the target lets the temporary be written but makes the rename over it fail, so
    // this reaches the last stage.
    fs::create_directory(p);
    spit(p / "inside", "x");
    auto r = replace_file(p, "text", 0600);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().stage, Stage::rename);
    EXPECT_EQ(r.error().err, EISDIR);
    EXPECT_EQ(r.error().path, p);
    EXPECT_EQ(names_in(root_), std::vector<std::string>{"window.json"});
    EXPECT_EQ(slurp(p / "inside"), "x");
}

TEST_F(Files, MissingFolderFailsToCreateTheTemporary) {
    fs::path p = root_ / "none" / "window.json";
    auto r = replace_file(p, "text", 0600);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().stage, Stage::create);
    EXPECT_EQ(r.error().err, ENOENT);
    // The path in the error is that of the temporary, not the target: a hidden name beside it,
    // with the X's still unfilled because no file was created.
    EXPECT_EQ(r.error().path, root_ / "none" / ".window.json.XXXXXX");
    EXPECT_EQ(names_in(root_), std::vector<std::string>{});
}

}  // namespace
