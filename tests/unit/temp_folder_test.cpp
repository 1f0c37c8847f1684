// The shared temporary folder of the tests: fresh, private, and gone
// afterwards even when a test locked parts of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "temp_folder.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;
using test_support::TempFolder;

TEST(TempFolder, IsFreshEmptyPrivateAndRemovedAtTheEnd) {
    fs::path kept;
    {
        TempFolder a("temp_folder_test");
        // Same prefix while the first folder still exists, so the names must differ by more than
        // the prefix.
        TempFolder b("temp_folder_test");
        EXPECT_NE(a.path(), b.path());
        EXPECT_EQ(a.path().parent_path(), fs::temp_directory_path());
        EXPECT_TRUE(a.path().filename().string().starts_with("temp_folder_test-"));
        EXPECT_TRUE(fs::is_empty(a.path()));
        struct stat st{};
        ASSERT_EQ(::stat(a.path().c_str(), &st), 0);
        // The mask drops the file type bits of st_mode and leaves the permissions: full access for
        // the owner, none for others.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        fs::create_directories(a / "x" / "y");
        test_support::spit(a / "x" / "y" / "f", "z");
        // The path is copied out because the folder object is gone after the closing brace.
        kept = a.path();
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(TempFolder, RemovesFoldersATestLockedUp) {
    fs::path kept;
    {
        TempFolder dir("temp_folder_test");
        fs::create_directories(dir / "locked" / "inner");
        test_support::spit(dir / "locked" / "inner" / "f", "z");
        // The inner folder is locked first: once the outer one has no permissions, an ordinary
        // user can't reach anything inside it.
        fs::permissions(dir / "locked" / "inner", fs::perms::none);
        fs::permissions(dir / "locked", fs::perms::none);
        kept = dir.path();
    }
    EXPECT_FALSE(fs::exists(kept));
}
