// Images the page builds, the resources it holds, and the tray icon.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/plugin_groups.hpp"
#include "base/record_fields.hpp"
#include "dispatch/args.hpp"

namespace app::plugin_groups {

namespace {

// The tray icon's own id in the shell, the one "find" knows.
constexpr std::string_view kTrayId = "main-tray";
// Each side of an image built from pixels; the page has no use for larger.
constexpr std::uint64_t kMaxImageSide = 1u << 14;

struct RidArgs {
    std::uint64_t rid = 0;
    DESCRIBE_ARGS(RidArgs, rid);
};
struct BytesArgs {
    base::Bytes bytes;
    DESCRIBE_ARGS(BytesArgs, bytes);
};
struct PixelsArgs {
    base::Bytes rgba;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    DESCRIBE_ARGS(PixelsArgs, rgba, width, height);
};
struct TrayIdArgs {
    std::string id;
    DESCRIBE_ARGS(TrayIdArgs, id);
};
struct TrayTooltipArgs {
    std::uint64_t rid = 0;
    std::optional<std::string> tooltip;
    DESCRIBE_ARGS(TrayTooltipArgs, rid, tooltip);
};
struct TrayTitleArgs {
    std::uint64_t rid = 0;
    std::optional<std::string> title;
    DESCRIBE_ARGS(TrayTitleArgs, rid, title);
};
struct TrayVisibleArgs {
    std::uint64_t rid = 0;
    bool visible = true;
    DESCRIBE_ARGS(TrayVisibleArgs, rid, visible);
};

std::string unknown_resource(std::uint64_t rid) { return "その番号のリソースはありません: " + std::to_string(rid); }

dispatch::Reply keep_image(Plugins& plugins, std::expected<Image, std::string> image) {
    if (!image) return std::unexpected(image.error());
    return json_reply(base::Json(plugins.resources.add(std::move(*image))));
}

dispatch::Reply decode(Plugins& plugins, std::span<const std::uint8_t> encoded) {
    if (!plugins.read_image) return failure(plugin_texts::kNoImageReader);
    return keep_image(plugins, plugins.read_image(encoded));
}

dispatch::Reply from_bytes(Plugins& plugins, const dispatch::CallBody& body) {
    // The page may send the bytes as the whole body or under "bytes".
    if (const auto* raw = std::get_if<dispatch::RawBytes>(&body)) return decode(plugins, raw->bytes);
    auto args = dispatch::read_args<BytesArgs>(body, "from_bytes");
    if (!args) return std::unexpected(args.error());
    return decode(plugins, args->bytes.data);
}

dispatch::Reply from_path(Plugins& plugins, const dispatch::CallBody& body) {
    auto args = dispatch::read_args<PathArgs>(body, "from_path");
    if (!args) return std::unexpected(args.error());
    std::ifstream in(args->path, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) return failure("画像のファイルを読めません: " + args->path);
    return decode(plugins, bytes);
}

dispatch::Reply from_pixels(Plugins& plugins, const dispatch::CallBody& body) {
    auto args = dispatch::read_args<PixelsArgs>(body, "from_pixels");
    if (!args) return std::unexpected(args.error());
    if (args->width == 0 || args->height == 0 || args->width > kMaxImageSide || args->height > kMaxImageSide ||
        args->rgba.data.size() != args->width * args->height * 4)
        return failure("画素の数が幅と高さに合いません（1画素4バイト）");
    return keep_image(plugins, Image{static_cast<std::uint32_t>(args->width), static_cast<std::uint32_t>(args->height),
                                     std::move(args->rgba.data)});
}

// The image behind the page's number, or the reply that says it is none.
std::expected<std::shared_ptr<const Resource>, std::string> held_image(Plugins& plugins, const dispatch::CallBody& body,
                                                                       std::string_view command) {
    auto args = dispatch::read_args<RidArgs>(body, command);
    if (!args) return std::unexpected(args.error());
    auto held = plugins.resources.get(args->rid);
    if (!held || !std::holds_alternative<Image>(*held)) return std::unexpected("その番号の画像はありません: " + std::to_string(args->rid));
    return held;
}

// The tray handle behind the page's number.
std::optional<std::string> not_a_tray(Plugins& plugins, std::uint64_t rid) {
    auto held = plugins.resources.get(rid);
    if (held && std::holds_alternative<TrayIconHandle>(*held)) return std::nullopt;
    return "その番号のトレイアイコンはありません: " + std::to_string(rid);
}

template <class Args>
dispatch::Reply on_tray(Plugins& plugins, const dispatch::CallBody& body, std::string_view command,
                        const std::function<void(const Args&)>& act) {
    auto args = dispatch::read_args<Args>(body, command);
    if (!args) return std::unexpected(args.error());
    if (auto wrong = not_a_tray(plugins, args->rid)) return failure(*wrong);
    act(*args);
    return std::string("null");
}

}  // namespace

Answer image(Plugins& plugins, std::string_view command, const dispatch::CallBody& body) {
    if (command == "from_bytes") return from_bytes(plugins, body);
    if (command == "from_path") return from_path(plugins, body);
    if (command == "from_pixels") return from_pixels(plugins, body);
    if (command == "size" || command == "pixels") {
        auto held = held_image(plugins, body, command);
        if (!held) return std::unexpected(held.error());
        const Image& img = std::get<Image>(**held);
        if (command == "size") return json_reply(base::JsonObject{{"width", img.width}, {"height", img.height}});
        base::JsonArray bytes;
        bytes.reserve(img.rgba.size());
        for (std::uint8_t b : img.rgba) bytes.emplace_back(static_cast<std::uint64_t>(b));
        return json_reply(base::Json(std::move(bytes)));
    }
    return std::nullopt;
}

Answer resources(Plugins& plugins, std::string_view command, const dispatch::CallBody& body) {
    if (command != "close") return std::nullopt;
    auto args = dispatch::read_args<RidArgs>(body, command);
    if (!args) return std::unexpected(args.error());
    if (!plugins.resources.close(args->rid)) return failure(unknown_resource(args->rid));
    return std::string("null");
}

// The page reaches the shell's one tray icon by its id. Its picture and its
// menu are the program's own and stay; its texts and whether it shows may be
// set. Two settings mean nothing for an indicator on this desktop (a
// template picture, and which click opens the menu, which is any click):
// they are taken and change nothing.
Answer tray(Plugins& plugins, std::string_view command, const dispatch::CallBody& body) {
    static constexpr std::string_view kKnown[] = {
        "create",   "find",      "find_all",    "remove",      "set_icon",    "set_icon_as_template",
        "set_icon_folder", "set_menu", "set_title", "set_tooltip", "set_visible", "set_menu_on_left_click"};
    if (std::ranges::find(kKnown, command) == std::end(kKnown)) return std::nullopt;
    const TrayHooks& hooks = plugins.tray;
    if (!hooks.set_tooltip || !hooks.set_title || !hooks.set_visible) return failure(plugin_texts::kNoTray);

    if (command == "create") return failure("トレイアイコンはアプリが作る一つだけで、ページからは増やせません");
    if (command == "remove") return failure("アプリのトレイアイコンはページからは外せません");
    if (command == "set_icon" || command == "set_icon_folder" || command == "set_menu")
        return failure("トレイアイコンの絵とメニューはアプリが決めていて、ページからは変えられません");
    if (command == "find") {
        auto args = dispatch::read_args<TrayIdArgs>(body, command);
        if (!args) return std::unexpected(args.error());
        if (args->id != kTrayId) return std::string("null");
        return json_reply(base::Json(plugins.resources.tray_handle()));
    }
    if (command == "find_all") return json_reply(base::JsonArray{base::Json(plugins.resources.tray_handle())});
    if (command == "set_tooltip")
        return on_tray<TrayTooltipArgs>(plugins, body, command,
                                        [&](const TrayTooltipArgs& a) { hooks.set_tooltip(a.tooltip.value_or("")); });
    if (command == "set_title")
        return on_tray<TrayTitleArgs>(plugins, body, command,
                                      [&](const TrayTitleArgs& a) { hooks.set_title(a.title.value_or("")); });
    if (command == "set_visible")
        return on_tray<TrayVisibleArgs>(plugins, body, command,
                                        [&](const TrayVisibleArgs& a) { hooks.set_visible(a.visible); });
    // set_icon_as_template, set_menu_on_left_click
    return on_tray<RidArgs>(plugins, body, command, [](const RidArgs&) {});
}

}  // namespace app::plugin_groups
