// A fresh, empty folder under the system's temporary folder ($TMPDIR or
// /tmp), private to the user, for the life of the object; removed with all
// it holds at the end, also when a test took its permissions away.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class TempFolder {
public:
    // The folder's name starts with `prefix`, so a leftover says whose it was.
    explicit TempFolder(const std::string& prefix = "torvanel-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

}  // namespace test_support
