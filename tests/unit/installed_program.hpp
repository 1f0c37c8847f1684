// The real program installed the way the update guard lets it update
// itself, and the manifest the fake update host offers it.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.hpp"
#include "update_server.hpp"

namespace test_support {

// The real program copied into a folder named "torvanel" under `folder`.
inline std::filesystem::path installed_copy(const TempFolder& folder) {
    std::filesystem::create_directory(folder / "torvanel");
    const std::filesystem::path exe = folder / "torvanel/torvanel";
    std::filesystem::copy_file(TORVANEL_EXE, exe);
    return exe;
}

// The manifest offering 1.73.29 at `path` of `host`, with `signature`.
inline std::string offer_of(const test_fakes::FakeUpdateServer& host, const std::string& path,
                            const std::string& signature) {
    return R"({"version":"1.73.29","notes":"","platforms":{"linux-x86_64":{"url":")" + host.url(path) +
           R"(","signature":")" + signature + R"("}}})";
}

// The names in `dir`, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether `path` has gone within `limit`, looked at every 10 ms.
inline bool gone_within(const std::filesystem::path& path, std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::filesystem::exists(path) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !std::filesystem::exists(path);
}

}  // namespace test_support
