/*
 * Walks real folders with next_readable_dir_entry, which moves the caller's own directory_iterator
 * on and returns an empty optional at the end. Further calls at the end must stay empty too, for a
 * walked, an empty and a default-constructed iterator alike.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "knowledge/folder_listing.hpp"
#include "temp_folder.hpp"

namespace {

TEST(FolderListing, NextReadableDirEntryWalksEveryEntryOnce) {
    namespace fs = std::filesystem;
    test_support::TempFolder folder("folder_listing_walk");
    const fs::path& root = folder.path();
    fs::create_directories(root / "sub");
    for (const char* name : {"a.md", "記録.txt"}) std::ofstream(root / name) << "x";
    // The link's target does not exist, yet the link itself must still be listed.
    fs::create_symlink(root / "missing", root / "dangling");

    fs::directory_iterator listing(root);
    std::set<std::string> names;
    while (auto entry = knowledge::next_readable_dir_entry(listing)) names.insert(entry->path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a.md", "dangling", "sub", "記録.txt"}));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(knowledge::next_readable_dir_entry(listing));

    fs::directory_iterator empty(root / "sub");
    EXPECT_FALSE(knowledge::next_readable_dir_entry(empty));
    EXPECT_FALSE(knowledge::next_readable_dir_entry(empty));
    fs::directory_iterator ended;
    EXPECT_FALSE(knowledge::next_readable_dir_entry(ended));
}

}  // namespace
