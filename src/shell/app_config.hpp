// The application's built-in configuration: one read-only record, compiled
// in, that says who the application is, which window it opens with which
// page, how that page is served and guarded, which icons it carries and where
// the updater finds and how it verifies updates. No configuration file is read
// at start; the user's own settings live in the data store, the window
// geometry file and the page's local storage.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "shell/grants.hpp"

namespace shell {

// major.minor.patch with optional "-pre" and "+build" suffixes.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string_view pre_release;  // empty: none
    std::string_view build;        // empty: none

    friend constexpr bool operator==(const SemVer&, const SemVer&) = default;
};

// Parses "1.73.28", "2.0.0-rc.1+abc". Numbers are decimal without leading
// zeros; nothing for any other text.
constexpr std::optional<SemVer> parse_semver(std::string_view text) {
    std::size_t i = 0;
    auto number = [&](std::uint64_t& out) {
        const std::size_t start = i;
        std::uint64_t n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text[i] - '0');
            if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
            n = n * 10 + digit;
            ++i;
        }
        if (i == start || (i - start > 1 && text[start] == '0')) return false;
        out = n;
        return true;
    };
    auto dot = [&] {
        if (i < text.size() && text[i] == '.') { ++i; return true; }
        return false;
    };
    // Dot-separated identifiers of [0-9A-Za-z-], none empty.
    auto idents = [&](std::string_view& out) {
        const std::size_t start = i;
        bool empty_ident = true;
        while (i < text.size() && text[i] != '+') {
            const char c = text[i];
            if (c == '.') {
                if (empty_ident) return false;
                empty_ident = true;
            } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                       (c >= 'a' && c <= 'z') || c == '-') {
                empty_ident = false;
            } else {
                return false;
            }
            ++i;
        }
        if (empty_ident) return false;
        out = text.substr(start, i - start);
        return true;
    };
    SemVer v;
    if (!number(v.major) || !dot() || !number(v.minor) || !dot() || !number(v.patch)) return std::nullopt;
    if (i < text.size() && text[i] == '-') {
        ++i;
        if (!idents(v.pre_release)) return std::nullopt;
    }
    if (i < text.size() && text[i] == '+') {
        ++i;
        if (!idents(v.build) || i != text.size()) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    return v;
}

struct Identity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::optional<std::string_view> main_binary_name;
};

struct PackageInfo {
    std::string_view name;
    SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view internal_name;
};

struct BuildSettings {
    std::string_view page_folder;  // relative to the shell's project folder
    std::optional<std::string_view> dev_server_url;
    std::optional<std::string_view> before_dev_command;
    std::optional<std::string_view> before_build_command;
    std::optional<std::string_view> before_bundle_command;
    std::span<const std::string_view> features;
    std::span<const std::string_view> watched_folders;
    bool strip_ungranted_commands;
};

struct Rgba {
    std::uint8_t r, g, b, a;
};

enum class Theme { Light, Dark };

// One window of the configuration; "not set" is an empty optional.
struct WindowSettings {
    std::string_view label;
    bool created_at_start;
    std::string_view page;
    std::string_view title;
    double width;   // inner size, logical pixels
    double height;
    bool centred;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<bool> kept_inside_work_area;
    bool resizable;
    bool maximisable;
    bool minimisable;
    bool closable;
    bool full_screen;
    bool maximised;
    bool takes_focus;
    bool can_take_focus;
    bool visible;
    bool decorations;  // system frame and title bar
    bool shadow;
    bool transparent;
    bool always_on_top;
    bool always_on_bottom;
    bool on_all_workspaces;
    bool content_protected;
    bool skip_taskbar;
    std::optional<Theme> theme;  // empty: follow the system
    std::optional<Rgba> background_colour;
    std::span<const std::string_view> window_effects;
    bool file_drop;
    bool zoom_keys;
    bool browser_extensions;
    bool https_scheme;
    bool private_mode;
    std::optional<bool> developer_tools;  // empty: the shell's default
    bool page_scripts;
    bool form_autofill;
    std::string_view scroll_bar_style;
    std::optional<bool> background_throttling;  // empty: the web view's default
    std::optional<std::string_view> user_agent;
    std::optional<std::string_view> extra_browser_arguments;
    std::optional<std::string_view> proxy_url;
    std::optional<std::string_view> data_folder;
    std::optional<std::string_view> window_class;
    std::optional<std::string_view> parent_window;
};

struct SecuritySettings {
    std::optional<std::string_view> content_security_policy;
    std::optional<std::string_view> dev_content_security_policy;
    bool freeze_prototypes;
    bool csp_exemptions;
    bool local_file_protocol;
    std::span<const std::string_view> local_file_scope;
    bool isolation_page;
    bool grants_in_configuration;
    std::span<const std::pair<std::string_view, std::string_view>> extra_headers;
};

struct AppSettings {
    bool bridge_global;  // the bridge's global object is injected into every page
    std::optional<std::string_view> tray_icon;
};

struct PackagingSettings {
    std::array<std::string_view, 5> icons;
    std::array<std::string_view, 1> resources;
    std::optional<std::string_view> webview_runtime_folder;
};

// The updater's plug-in entry, a JSON object in the shell's terms:
// {"endpoints": [...], "pubkey": "...", "windows": {"installMode": "passive"}}.
struct UpdaterSettings {
    std::array<std::string_view, 1> endpoints;
    std::string_view pubkey;  // Base64 of a minisign public-key text
    std::string_view windows_install_mode;
};

struct VersionResource {
    std::string_view company_name;
    std::string_view file_description;
    std::string_view file_version;
    std::string_view product_name;
    std::string_view product_version;
    std::array<std::uint16_t, 4> fixed_version;  // file and product
    std::uint16_t language;                       // 0: neutral
    std::uint16_t code_page;                      // 1200: Unicode
    std::uint16_t icon_group_id;
    std::array<std::uint16_t, 6> icon_sizes;      // square, pixels
    std::uint16_t icon_bit_depth;
    std::string_view common_controls_version;     // asked for by the manifest
};

// How the page reaches the bridge.
enum class PageAccess { Direct, IsolationPage };

inline constexpr std::size_t kIconSide = 16;
inline constexpr std::size_t kIconBytes = kIconSide * kIconSide * 4;

struct AppConfig {
    // The identity values most callers read, also found under `identity`
    // and `main_window`.
    std::string_view identifier;
    std::string_view product_name;
    std::string_view version;
    std::string_view main_window_label;
    std::string_view main_window_title;

    Identity identity;
    PackageInfo package;
    BuildSettings build;
    WindowSettings main_window;  // the only window of the configuration
    SecuritySettings security;
    AppSettings app;
    PackagingSettings packaging;
    UpdaterSettings updater;
    VersionResource version_resource;

    // The embedded page files: decompressed bytes under a key, or none.
    std::optional<std::string> (*asset)(std::string_view key);
    // 16 x 16 RGBA, row by row from the top: the icon of the program's
    // windows and the picture of the tray icon.
    std::span<const std::uint8_t, kIconBytes> default_window_icon;
    std::optional<std::span<const std::uint8_t>> app_icon;
    std::optional<std::span<const std::uint8_t>> tray_icon;
    PageAccess page_access;
    // The scripts injected into every page, in order: the bridge's own
    // global interface, then the plug-ins that hang on it.
    std::array<std::string_view, 6> global_scripts;
};

// The configuration this executable is built with.
const AppConfig& app_config();

// The update manifest address: TORVANEL_UPDATE_ENDPOINT when set and not
// empty, otherwise the built-in one.
std::string update_endpoint();

// The minisign public key (Base64): TORVANEL_UPDATE_PUBKEY when set and not
// empty, otherwise the built-in one.
std::string update_pubkey();

// The longest an update's download may take before it is cut:
// TORVANEL_UPDATE_DEADLINE (whole seconds, above 0) when set, otherwise
// kDefaultUpdateDeadline, in which the largest installer the updater takes
// (512 MiB) still arrives over a line of about 0.6 Mbit/s.
inline constexpr std::chrono::seconds kDefaultUpdateDeadline{2 * 60 * 60};
std::chrono::seconds update_download_deadline();

// The configuration folder: TORVANEL_CONFIG_DIR as given; otherwise
// $XDG_CONFIG_HOME (when absolute) or $HOME/.config, joined with the
// identifier. Fails with "no home folder" when none of them is usable.
std::expected<std::string, std::string> config_dir();

}  // namespace shell
