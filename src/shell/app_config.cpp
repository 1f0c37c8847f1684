/*
 * Builds the configuration record at compile time and works out the few values the environment may
 * override. The version is parsed and the icon drawn by constexpr functions, so kConfig is a
 * constant whose views point at static data. app_config() hands out that constant, which the
 * environment does not change. The update functions and config_dir() read their variables anew on
 * each call, so code that needs the effective value must call them and not read the record's
 * fields.
 */
#include "shell/app_config.hpp"

#include <charconv>
#include <cstdlib>

#include "shell/assets.hpp"
#include "version.hpp"  // generated

namespace shell {

namespace {

constexpr std::string_view kProductName = "torvanel";
constexpr std::string_view kVersion = build_info::kVersion;
// Also the last folder name in the paths config_dir() builds from XDG_CONFIG_HOME or HOME, so a
// change here moves the configuration folder.
constexpr std::string_view kIdentifier = "com.kavo.torvanel";
constexpr std::string_view kMainWindowLabel = "main";
constexpr std::string_view kMainWindowTitle = "AI-Kavo＆経営アプリ";

// package.version below dereferences this, which the assertion makes valid: a text such as
// "1.02.3", refused by parse_semver() for its leading zero, stops the build.
constexpr std::optional<SemVer> kParsedVersion = parse_semver(kVersion);
static_assert(kParsedVersion.has_value(), "the version must be a semantic version");

constexpr std::string_view kUpdateEndpoint = "https://updates.kavo.example/latest.json";

// Base64 of the two-line minisign public-key text
//   untrusted comment: minisign public key C9A3E5495FEA197C
//   RWR8GepfSeWjyXWPbSpWJ4MGdkhTEFfZ0nBDINwpxh/CcwzF7o/gKFzM
// Installers are signed with the matching secret key, which is kept off
// this repository.
constexpr std::string_view kUpdatePubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzlBM0U1NDk1RkVBMTk3QwpS"
    "V1I4R2VwZlNlV2p5WFdQYlNwV0o0TUdka2hURUZmWjBuQkRJTndweGgvQ2N3ekY3by9nS0Z6TQo=";
// Compares the length only, which changes when one of the two joined pieces is cut. A key text of
// another length needs this number changed with it.
static_assert(kUpdatePubkey.size() == 152);

// The window icon: an amber disc with a small highlight inside a dark brown
// ring, on a transparent ground. Distances are taken in half pixels from the
// centre of the 16 x 16 grid so that the disc is symmetric.
constexpr std::array<std::uint8_t, kIconBytes> draw_window_icon() {
    constexpr Rgba kClear{0x00, 0x00, 0x00, 0x00};
    constexpr Rgba kRing{0x4A, 0x2C, 0x0A, 0xFF};
    constexpr Rgba kAmber{0xF2, 0xA9, 0x1C, 0xFF};
    constexpr Rgba kHighlight{0xFF, 0xD8, 0x70, 0xFF};
    std::array<std::uint8_t, kIconBytes> pixels{};
    const int last = static_cast<int>(kIconSide) - 1;
    for (int y = 0; y <= last; ++y) {
        for (int x = 0; x <= last; ++x) {
            // The centre of an even grid lies between pixels 7 and 8, so dx and dy take the odd
            // numbers from -15 to 15, and columns 7 and 8 get -1 and 1.
            const int dx = 2 * x - last;
            const int dy = 2 * y - last;
            const int d2 = dx * dx + dy * dy;
            // Moves the origin to the highlight's centre at dx = dy = -5, which is pixel (5, 5),
            // above and to the left of the middle.
            const int hx = dx + 5;
            const int hy = dy + 5;
            Rgba c = kClear;
            // The tests go from the outer shape inwards, each overwriting the one before. On row
            // 7, x = 0 gives 225 + 1 = 226 and is ring, while x = 2 gives 121 + 1 = 122 and is
            // amber; a corner gives 450 and stays clear.
            if (d2 <= 240) c = kRing;
            if (d2 <= 150) c = kAmber;
            // The offset (4, 2) gives 20 and is inside, (4, 4) gives 32 and is not, so the
            // highlight is a 5 by 5 block without its corners.
            if (d2 <= 150 && hx * hx + hy * hy <= 20) c = kHighlight;
            // Four bytes per pixel, row by row: pixel (5, 5) starts at (5 * 16 + 5) * 4 = 340.
            const auto at = static_cast<std::size_t>(y * (last + 1) + x) * 4;
            pixels[at] = c.r;
            pixels[at + 1] = c.g;
            pixels[at + 2] = c.b;
            pixels[at + 3] = c.a;
        }
    }
    return pixels;
}

// Needs static storage of its own, because kConfig holds only a span over these bytes.
constexpr std::array<std::uint8_t, kIconBytes> kWindowIcon = draw_window_icon();

// The designators must follow the declaration order of the structs. A field left out is
// value-initialised, a bool to false and a number to 0, so a new field needs its own entry here
// unless that value is meant.
constexpr AppConfig kConfig{
    .identifier = kIdentifier,
    .product_name = kProductName,
    .version = kVersion,
    .main_window_label = kMainWindowLabel,
    .main_window_title = kMainWindowTitle,

    .identity =
        {
            .product_name = kProductName,
            .version = kVersion,
            .identifier = kIdentifier,
            .main_binary_name = std::nullopt,
        },
    .package =
        {
            .name = "torvanel",
            .version = *kParsedVersion,
            .authors = "kavo",
            .description = "経営のトルヴァネル（torvanel）",
            .internal_name = "torvanel",
        },
    .build =
        {
            .page_folder = "../src",
            .dev_server_url = std::nullopt,
            .before_dev_command = std::nullopt,
            .before_build_command = std::nullopt,
            .before_bundle_command = std::nullopt,
            .features = {},
            .watched_folders = {},
            .strip_ungranted_commands = false,
        },
    .main_window =
        {
            .label = kMainWindowLabel,
            .created_at_start = true,
            .page = "index.html",
            .title = kMainWindowTitle,
            .width = 1280.0,
            .height = 800.0,
            .centred = true,
            .x = std::nullopt,
            .y = std::nullopt,
            .min_width = std::nullopt,
            .min_height = std::nullopt,
            .max_width = std::nullopt,
            .max_height = std::nullopt,
            .kept_inside_work_area = std::nullopt,
            .resizable = true,
            .maximisable = true,
            .minimisable = true,
            .closable = true,
            .full_screen = false,
            .maximised = false,
            .takes_focus = true,
            .can_take_focus = true,
            .visible = true,
            .decorations = true,
            .shadow = true,
            .transparent = false,
            .always_on_top = false,
            .always_on_bottom = false,
            .on_all_workspaces = false,
            .content_protected = false,
            .skip_taskbar = false,
            .theme = std::nullopt,
            .background_colour = std::nullopt,
            .window_effects = {},
            .file_drop = true,
            .zoom_keys = false,
            .browser_extensions = false,
            .https_scheme = false,
            .private_mode = false,
            .developer_tools = std::nullopt,
            .page_scripts = true,
            .form_autofill = true,
            .scroll_bar_style = "default",
            .background_throttling = std::nullopt,
            .user_agent = std::nullopt,
            .extra_browser_arguments = std::nullopt,
            .proxy_url = std::nullopt,
            .data_folder = std::nullopt,
            .window_class = std::nullopt,
            .parent_window = std::nullopt,
        },
    .security =
        {
            .content_security_policy = std::nullopt,
            .dev_content_security_policy = std::nullopt,
            .freeze_prototypes = false,
            .csp_exemptions = false,
            .local_file_protocol = false,
            .local_file_scope = {},
            .isolation_page = false,
            .grants_in_configuration = false,
            .extra_headers = {},
        },
    .app =
        {
            .bridge_global = true,
            .tray_icon = std::nullopt,
        },
    .packaging =
        {
            .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.icns", "icons/icon.ico"},
            .resources = {"resources/sample.db"},
            .webview_runtime_folder = std::nullopt,
        },
    .updater =
        {
            .endpoints = {kUpdateEndpoint},
            .pubkey = kUpdatePubkey,
            .windows_install_mode = "passive",
        },
    .version_resource =
        {
            .company_name = "kavo",
            .file_description = kProductName,
            .file_version = kVersion,
            .product_name = kProductName,
            .product_version = kVersion,
            .fixed_version = {build_info::kVersionMajor, build_info::kVersionMinor, build_info::kVersionPatch, 0},
            .language = 0x0000,
            .code_page = 1200,
            .icon_group_id = 32512,
            .icon_sizes = {16, 32, 48, 64, 128, 256},
            .icon_bit_depth = 32,
            .common_controls_version = "6.0.0.0",
        },

    .asset = &asset_bytes,
    .default_window_icon = std::span<const std::uint8_t, kIconBytes>(kWindowIcon),
    .app_icon = std::nullopt,
    .tray_icon = std::nullopt,
    .page_access = PageAccess::Direct,
    .global_scripts = {"core", "autostart", "log", "opener", "sql", "updater"},
};

// The variable's value when it is set and not empty.
std::optional<std::string_view> env(const char* name) {
    // The view points into the process environment and holds only until the variable changes, so
    // callers copy or parse it at once. Since an empty value counts as unset, config_dir() may
    // call front() on the result.
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string_view(value);
}

// Drops trailing slashes before adding one, but keeps a lone "/": "/home/a//" and ".config" give
// "/home/a/.config", and "/" gives "/.config".
std::string joined(std::string_view folder, std::string_view name) {
    std::string out(folder);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

}  // namespace

// The record is a compile-time constant, so the reference is valid even while other static objects
// are being initialised.
const AppConfig& app_config() { return kConfig; }

std::string update_endpoint() {
    return std::string(env("TORVANEL_UPDATE_ENDPOINT").value_or(kConfig.updater.endpoints[0]));
}

std::string update_pubkey() {
    return std::string(env("TORVANEL_UPDATE_PUBKEY").value_or(kConfig.updater.pubkey));
}

std::chrono::seconds update_download_deadline() {
    auto text = env("TORVANEL_UPDATE_DEADLINE");
    if (!text) return kDefaultUpdateDeadline;
    long long seconds = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), seconds);
    // The whole text must be one positive number: "90" gives 90 seconds, while "90s" leaves a
    // rest, "0" and "-5" are not above 0, and a number too large for long long sets ec. Each of
    // these falls back to the default without an error.
    if (ec != std::errc() || end != text->data() + text->size() || seconds <= 0) return kDefaultUpdateDeadline;
    return std::chrono::seconds(seconds);
}

std::expected<std::string, std::string> config_dir() {
    // Taken as it stands: the identifier is not appended, and a relative path is accepted.
    if (auto fixed = env("TORVANEL_CONFIG_DIR")) return std::string(*fixed);
    // A relative XDG_CONFIG_HOME is not valid and is passed over.
    if (auto xdg = env("XDG_CONFIG_HOME"); xdg && xdg->front() == '/')
        return joined(*xdg, kConfig.identifier);
    if (auto home = env("HOME")) return joined(joined(*home, ".config"), kConfig.identifier);
    return std::unexpected(std::string("no home folder"));
}

}  // namespace shell
