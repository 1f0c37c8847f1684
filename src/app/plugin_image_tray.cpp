// Images the page builds, the resources it holds, and the tray icon.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/plugin_handlers.hpp"
#include "base/regular_file.hpp"
#include "base/record_fields.hpp"
#include "dispatch/args.hpp"

namespace app::plugin_handlers {

namespace {

// The tray icon's own id in the shell, the one "find" knows.
constexpr std::string_view kTrayId = "main-tray";
// Each side of an image built from pixels; the page has no use for larger.
constexpr std::uint64_t kMaxImageSide = 1u << 14;

struct BytesArgs {
    base::Bytes bytes;
    DESCRIBE_ARGS(BytesArgs, bytes);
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

Reply keep_image(Plugins& plugins, std::expected<Image, std::string> image) {
    if (!image) return std::unexpected(image.error());
    return json_reply(base::Json(plugins.resources.add(std::move(*image))));
}

Reply decode(Plugins& plugins, std::span<const std::uint8_t> encoded) {
    if (!plugins.read_image) return failure(plugin_texts::kNoImageReader);
    return keep_image(plugins, plugins.read_image(encoded));
}

// The image behind the page's number, or the text that says it is none.
std::expected<std::shared_ptr<const Resource>, std::string> held_image(Plugins& plugins, const RidArgs& args) {
    auto held = plugins.resources.get(args.rid);
    if (!held || !std::holds_alternative<Image>(*held))
        return std::unexpected("その番号の画像はありません: " + std::to_string(args.rid));
    return held;
}

// The tray handle behind the page's number.
std::optional<std::string> not_a_tray(Plugins& plugins, std::uint64_t rid) {
    auto held = plugins.resources.get(rid);
    if (held && std::holds_alternative<TrayIconHandle>(*held)) return std::nullopt;
    return "その番号のトレイアイコンはありません: " + std::to_string(rid);
}

// The reply of `answer` when the shell has its tray icon; otherwise the text
// that says it has none, before any argument is read.
template <class Fn>
Reply with_tray(const Plugins& plugins, Fn&& answer) {
    const TrayHooks& hooks = plugins.tray;
    if (!hooks.set_tooltip || !hooks.set_title || !hooks.set_visible) return failure(plugin_texts::kNoTray);
    return answer(hooks);
}

// A change of the tray icon behind the page's number.
template <class Args>
Reply on_tray(Plugins& plugins, const CallBody& body, std::string_view command,
              const std::function<void(const TrayHooks&, const Args&)>& act) {
    return with_tray(plugins, [&](const TrayHooks& hooks) -> Reply {
        auto args = dispatch::read_args<Args>(body, command);
        if (!args) return std::unexpected(args.error());
        if (auto wrong = not_a_tray(plugins, args->rid)) return failure(*wrong);
        act(hooks, *args);
        return std::string("null");
    });
}

}  // namespace

Reply image_from_bytes(Plugins& plugins, std::string_view command, const CallBody& body) {
    // The page may send the bytes as the whole body or under "bytes".
    if (const auto* raw = std::get_if<dispatch::RawBytes>(&body)) return decode(plugins, raw->bytes);
    auto args = dispatch::read_args<BytesArgs>(body, command);
    if (!args) return std::unexpected(args.error());
    return decode(plugins, args->bytes.data);
}

Reply image_from_path(Plugins& plugins, const PathArgs& args) {
    auto read = base::files::read_regular_file(args.path, base::files::Links::follow);
    if (!read) return failure("画像のファイルを読めません: " + args.path);
    return decode(plugins, std::span(reinterpret_cast<const std::uint8_t*>(read->data()), read->size()));
}

Reply image_from_pixels(Plugins& plugins, PixelsArgs args) {
    if (args.width == 0 || args.height == 0 || args.width > kMaxImageSide || args.height > kMaxImageSide ||
        args.rgba.data.size() != args.width * args.height * 4)
        return failure("画素の数が幅と高さに合いません（1画素4バイト）");
    return keep_image(plugins, Image{static_cast<std::uint32_t>(args.width), static_cast<std::uint32_t>(args.height),
                                     std::move(args.rgba.data)});
}

Reply image_size(Plugins& plugins, const RidArgs& args) {
    auto held = held_image(plugins, args);
    if (!held) return std::unexpected(held.error());
    const Image& img = std::get<Image>(**held);
    return json_reply(base::JsonObject{{"width", img.width}, {"height", img.height}});
}

Reply image_pixels(Plugins& plugins, const RidArgs& args) {
    auto held = held_image(plugins, args);
    if (!held) return std::unexpected(held.error());
    const Image& img = std::get<Image>(**held);
    base::JsonArray bytes;
    bytes.reserve(img.rgba.size());
    for (std::uint8_t b : img.rgba) bytes.emplace_back(static_cast<std::uint64_t>(b));
    return json_reply(base::Json(std::move(bytes)));
}

Reply resources_close(Plugins& plugins, const RidArgs& args) {
    if (!plugins.resources.close(args.rid)) return failure(unknown_resource(args.rid));
    return std::string("null");
}

// The page reaches the shell's one tray icon by its id. Its picture and its
// menu are the program's own and stay; its texts and whether it shows may be
// set. Two settings mean nothing for an indicator on this desktop (a
// template picture, and which click opens the menu, which is any click):
// they are taken and change nothing.
Reply tray_create(Plugins& plugins, std::string_view, const CallBody&) {
    return with_tray(plugins, [](const TrayHooks&) {
        return failure("トレイアイコンはアプリが作る一つだけで、ページからは増やせません");
    });
}

Reply tray_remove(Plugins& plugins, std::string_view, const CallBody&) {
    return with_tray(plugins, [](const TrayHooks&) { return failure("アプリのトレイアイコンはページからは外せません"); });
}

Reply tray_fixed_look(Plugins& plugins, std::string_view, const CallBody&) {
    return with_tray(plugins, [](const TrayHooks&) {
        return failure("トレイアイコンの絵とメニューはアプリが決めていて、ページからは変えられません");
    });
}

Reply tray_find(Plugins& plugins, std::string_view command, const CallBody& body) {
    return with_tray(plugins, [&](const TrayHooks&) -> Reply {
        auto args = dispatch::read_args<TrayIdArgs>(body, command);
        if (!args) return std::unexpected(args.error());
        if (args->id != kTrayId) return std::string("null");
        return json_reply(base::Json(plugins.resources.tray_handle()));
    });
}

Reply tray_find_all(Plugins& plugins, std::string_view, const CallBody&) {
    return with_tray(plugins, [&](const TrayHooks&) {
        return json_reply(base::JsonArray{base::Json(plugins.resources.tray_handle())});
    });
}

Reply tray_set_tooltip(Plugins& plugins, std::string_view command, const CallBody& body) {
    return on_tray<TrayTooltipArgs>(plugins, body, command, [](const TrayHooks& hooks, const TrayTooltipArgs& a) {
        hooks.set_tooltip(a.tooltip.value_or(""));
    });
}

Reply tray_set_title(Plugins& plugins, std::string_view command, const CallBody& body) {
    return on_tray<TrayTitleArgs>(plugins, body, command, [](const TrayHooks& hooks, const TrayTitleArgs& a) {
        hooks.set_title(a.title.value_or(""));
    });
}

Reply tray_set_visible(Plugins& plugins, std::string_view command, const CallBody& body) {
    return on_tray<TrayVisibleArgs>(plugins, body, command,
                                    [](const TrayHooks& hooks, const TrayVisibleArgs& a) { hooks.set_visible(a.visible); });
}

Reply tray_no_effect(Plugins& plugins, std::string_view command, const CallBody& body) {
    return on_tray<RidArgs>(plugins, body, command, [](const TrayHooks&, const RidArgs&) {});
}

}  // namespace app::plugin_handlers
