// The main window's size and place from one run to the next: the record in
// "window.json", where the window goes at start, and which window events
// write the record again. Everything here is pure or plain file work; the
// shell reads the monitors and the window's rectangle and applies the result.
//
// Sizes and positions are logical pixels (physical pixels divided by the
// monitor's scale factor) unless a name says physical.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace shell {

// The outer frame of the main window, frame included.
struct WindowGeometry {
    double w = 0;
    double h = 0;
    double x = 0;
    double y = 0;

    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

inline constexpr double kWidthShare = 0.92;
inline constexpr double kHeightShare = 0.92;
inline constexpr double kMinDefaultWidth = 1100;
inline constexpr double kMinDefaultHeight = 760;
// Below these the record is neither used nor written.
inline constexpr double kMinStoredWidth = 700;
inline constexpr double kMinStoredHeight = 500;

// At least 700 × 500 (and finite throughout).
bool usable(const WindowGeometry& g);

// ---- the record -------------------------------------------------------------

// The configuration folder joined with "window.json"; none when the folder
// cannot be resolved.
std::optional<std::string> window_geometry_path();

// An object with the numbers "w", "h", "x" and "y" (integers taken as floats,
// further keys ignored) that is usable; anything else gives none.
std::optional<WindowGeometry> window_geometry_from_json(const base::Json& value);

// The file's bytes as one JSON value and then a geometry; none when the file
// is absent, unreadable, not JSON or not a usable geometry.
std::optional<WindowGeometry> read_window_file(const std::string& path);

// Compact JSON, keys "h", "w", "x", "y", every value with its decimal point:
// {"h":956.8,"w":1766.4,"x":76.8,"y":41.6}
std::string window_json_text(const WindowGeometry& g);

// Creates the folder when missing (0700), then replaces the file's whole
// content through a synced temporary file in the same folder. The error text
// is for tests and logs; the shell ignores it.
std::expected<void, std::string> write_window_file(const std::string& path, const WindowGeometry& g);

// ---- placement at start -------------------------------------------------------

// A monitor as the desktop describes it: the work area (without task bars)
// in physical pixels and its scale factor (DPI / 96).
struct Monitor {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double scale = 1.0;
};

// The monitor's work area in logical pixels; none for a monitor whose size or
// scale factor is not a positive finite number.
std::optional<WindowGeometry> logical_work_area(const Monitor& m);

// 92 % of the work area, at least 1100 × 760 unless the work area is smaller,
// centred in it. None when the monitor is unusable.
std::optional<WindowGeometry> default_placement(const Monitor& m);

// Whether the rectangle shares some area with the work area of at least one
// of the monitors.
bool on_some_monitor(const WindowGeometry& g, std::span<const Monitor> monitors);

// Where the main window goes at start; none means "leave it as the shell
// created it".
// - A usable remembered geometry is applied as stored, unless it lies on none
//   of `monitors` (a monitor was unplugged, the layout changed): then it is
//   centred in the work area of `window_monitor`, keeping its size when that
//   fits there and taking the default size otherwise. With no monitor list at
//   all nothing can be judged and it is applied as stored.
// - Without one, the default placement on `window_monitor` (the monitor that
//   holds the window, or the nearest), or none when there is no such monitor.
std::optional<WindowGeometry> place_main_window(std::optional<WindowGeometry> remembered,
                                                std::span<const Monitor> monitors,
                                                std::optional<Monitor> window_monitor);

// ---- saving on window events ------------------------------------------------

enum class WindowEvent {
    resized,
    moved,
    close_requested,
    focus_changed,
    scale_changed,
    theme_changed,
    files_dropped,
    destroyed,
};

// Resized, moved and close requested save; nothing else does.
bool saves_on(WindowEvent event);

// The window's outer frame in physical pixels.
struct PhysicalRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// What a window event writes to "window.json", or none: the event does not
// save, the rectangle could not be read, or it is below 700 × 500 logical
// pixels. `scale` is the window's current scale factor; an unreadable one
// (none, or not a positive finite number) counts as 1.0.
std::optional<WindowGeometry> geometry_to_save(WindowEvent event, std::optional<double> scale,
                                               std::optional<PhysicalRect> outer);

}  // namespace shell
