// What the page holds of the plug-ins between calls: images it built and the
// handle of the tray icon, each under a number ("rid") that the page passes
// back and closes through "plugin:resources|close".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace app {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // row by row from the top, four bytes a pixel
};

// The shell's one tray icon.
struct TrayIconHandle {};

using Resource = std::variant<Image, TrayIconHandle>;

// Safe to use from several threads at once.
class ResourceTable {
public:
    std::uint64_t add(Resource resource);
    // Nothing for a number never handed out or already closed.
    std::shared_ptr<const Resource> get(std::uint64_t rid) const;
    // False when there was no such resource.
    bool close(std::uint64_t rid);
    // The number of the tray icon's handle: the open one, or a new one.
    std::uint64_t tray_handle();

private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<const Resource>> open_;
    std::uint64_t next_ = 1;
    std::optional<std::uint64_t> tray_;
};

}  // namespace app
