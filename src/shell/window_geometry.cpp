/*
 * Carries the main window's rectangle between runs, with every stored or compared value in logical
 * pixels. At start, read_window_file gives a remembered rectangle or none, and place_main_window
 * weighs it against the monitors' work areas. While the window lives, geometry_to_save turns an
 * event and a physical rectangle into the record for write_window_file. The same usable() test
 * guards reading, placing and saving, and no state is kept between calls.
 */
#include "shell/window_geometry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "shell/app_config.hpp"
#include "base/files.hpp"
#include "base/json_read.hpp"

namespace shell {
namespace fs = std::filesystem;

namespace {

// Zero, negative values, NaN and infinity all fail, which makes this the test to pass before
// dividing by a scale.
bool positive(double v) { return std::isfinite(v) && v > 0; }

// A JSON number may sit in any of three alternatives, so 1200 and 1200.0 are both accepted. A
// value of another type gives none, just like a missing key.
std::optional<double> number_of(const base::Json& value, std::string_view key) {
    const base::Json* v = value.find(key);
    if (v == nullptr) return std::nullopt;
    if (const auto* d = std::get_if<double>(&v->value)) return *d;
    if (const auto* u = std::get_if<std::uint64_t>(&v->value)) return static_cast<double>(*u);
    if (const auto* i = std::get_if<std::int64_t>(&v->value)) return static_cast<double>(*i);
    return std::nullopt;
}

std::string errno_text(std::string_view what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

// The whole file; none when it cannot be opened or read (a folder included).
std::optional<std::string> read_all(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal interrupted the read before it delivered anything, so it is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// The share of `size`, kept between min(size, floor) and size.
double default_extent(double size, double share, double floor) {
    // std::clamp requires a lower bound no greater than the upper one, hence the min. With share
    // 0.92 and floor 1100, a size of 1920 gives 1766.4, 1150 gives 1058 raised to 1100, and 1000
    // gives the full 1000.
    return std::clamp(size * share, std::min(size, floor), size);
}

// Half of the leftover goes before the window, counted from the area's own origin: a width of
// 1766.4 in an area 1920 wide at x 0 starts at 76.8.
WindowGeometry centred(const WindowGeometry& area, double w, double h) {
    return {w, h, area.x + (area.w - w) * 0.5, area.y + (area.h - h) * 0.5};
}

}  // namespace

// The position has no lower limit, since a monitor left of or above the origin has negative
// coordinates.
bool usable(const WindowGeometry& g) {
    return std::isfinite(g.w) && std::isfinite(g.h) && std::isfinite(g.x) && std::isfinite(g.y) &&
           g.w >= kMinStoredWidth && g.h >= kMinStoredHeight;
}

// ---- the record -------------------------------------------------------------

std::optional<std::string> window_geometry_path() {
    auto dir = shell::config_dir();
    if (!dir) return std::nullopt;
    return (fs::path(*dir) / "window.json").string();
}

std::optional<WindowGeometry> window_geometry_from_json(const base::Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto w = number_of(value, "w");
    auto h = number_of(value, "h");
    auto x = number_of(value, "x");
    auto y = number_of(value, "y");
    if (!w || !h || !x || !y) return std::nullopt;
    WindowGeometry g{*w, *h, *x, *y};
    // The file may hold numbers that geometry_to_save would have refused, so they are tested again
    // on the way in.
    if (!usable(g)) return std::nullopt;
    return g;
}

std::optional<WindowGeometry> read_window_file(const std::string& path) {
    auto bytes = read_all(path);
    if (!bytes) return std::nullopt;
    auto value = base::parse_json_value(*bytes);
    if (!value) return std::nullopt;
    return window_geometry_from_json(*value);
}

std::string window_json_text(const WindowGeometry& g) {
    // A generic object is written in key order: h, w, x, y.
    return base::write_json(base::JsonObject{{"w", g.w}, {"h", g.h}, {"x", g.x}, {"y", g.y}});
}

std::expected<void, std::string> write_window_file(const std::string& path, const WindowGeometry& g) {
    const fs::path target(path);
    // A folder that cannot be made shows up as the failure to create the
    // temporary file in it.
    base::files::make_private_folders(target.parent_path());
    auto replaced = base::files::replace_file(target, window_json_text(g), 0600);
    if (!replaced) {
        const auto& e = replaced.error();
        // A failed create names the path carried by the error; failures at later stages name the
        // target file instead.
        if (e.stage == base::files::ReplaceError::Stage::create)
            return std::unexpected(errno_text("create " + e.path.string(), e.err));
        return std::unexpected(errno_text("write " + path, e.err));
    }
    return {};
}

// ---- placement at start -------------------------------------------------------

std::optional<WindowGeometry> logical_work_area(const Monitor& m) {
    if (!positive(m.width) || !positive(m.height) || !positive(m.scale) || !std::isfinite(m.x) ||
        !std::isfinite(m.y))
        return std::nullopt;
    // The origin is divided by the scale as well as the size: 3840 × 2080 at x 1920 with scale 2
    // becomes 1920 × 1040 at x 960.
    return WindowGeometry{m.width / m.scale, m.height / m.scale, m.x / m.scale, m.y / m.scale};
}

std::optional<WindowGeometry> default_placement(const Monitor& m) {
    auto area = logical_work_area(m);
    if (!area) return std::nullopt;
    double w = default_extent(area->w, kWidthShare, kMinDefaultWidth);
    double h = default_extent(area->h, kHeightShare, kMinDefaultHeight);
    return centred(*area, w, h);
}

bool on_some_monitor(const WindowGeometry& g, std::span<const Monitor> monitors) {
    return std::ranges::any_of(monitors, [&g](const Monitor& m) {
        auto a = logical_work_area(m);
        if (!a) return false;
        // The overlap on an axis is the nearer of the two far edges minus the farther of the two
        // near edges. A window from 1900 to 3100 shares 20 with an area from 0 to 1920; one that
        // starts at 1920 shares 0 and only touches, which does not count.
        double across = std::min(g.x + g.w, a->x + a->w) - std::max(g.x, a->x);
        double down = std::min(g.y + g.h, a->y + a->h) - std::max(g.y, a->y);
        return across > 0 && down > 0;
    });
}

std::optional<WindowGeometry> place_main_window(std::optional<WindowGeometry> remembered,
                                                std::span<const Monitor> monitors,
                                                std::optional<Monitor> window_monitor) {
    std::optional<WindowGeometry> fallback = window_monitor ? default_placement(*window_monitor) : std::nullopt;
    if (!remembered || !usable(*remembered)) return fallback;
    if (monitors.empty() || on_some_monitor(*remembered, monitors)) return remembered;
    // Out of reach: bring it back onto the window's monitor.
    if (!fallback) return std::nullopt;
    // A fallback exists only when window_monitor is set and has a valid work area, so neither
    // dereference below can meet an empty value.
    auto area = logical_work_area(*window_monitor);
    if (remembered->w <= area->w && remembered->h <= area->h)
        return centred(*area, remembered->w, remembered->h);
    // One side that does not fit is enough to give up the remembered size: 1500 × 1100 on a 1920 ×
    // 1040 area becomes 1766.4 × 956.8.
    return fallback;
}

// ---- saving on window events ------------------------------------------------

bool saves_on(WindowEvent event) {
    // Without a default label, a compiler that warns about unhandled enumerators can point out a
    // newly added event.
    switch (event) {
        case WindowEvent::resized:
        case WindowEvent::moved:
        case WindowEvent::close_requested:
            return true;
        case WindowEvent::focus_changed:
        case WindowEvent::scale_changed:
        case WindowEvent::theme_changed:
        case WindowEvent::files_dropped:
        case WindowEvent::destroyed:
            return false;
    }
    return false;
}

std::optional<WindowGeometry> geometry_to_save(WindowEvent event, std::optional<double> scale,
                                               std::optional<PhysicalRect> outer) {
    if (!saves_on(event) || !outer) return std::nullopt;
    double s = scale && positive(*scale) ? *scale : 1.0;
    // The minimum size applies after this division: at scale 2, a frame 1500 physical pixels wide
    // counts as 750 and can be saved, while 1300 counts as 650 and gives none.
    WindowGeometry g{outer->width / s, outer->height / s, outer->x / s, outer->y / s};
    if (!usable(g)) return std::nullopt;
    return g;
}

}  // namespace shell
