// The plug-in commands the page can name, one row each:
//
//     PLUGIN_COMMAND(opener, open_url, opener_open_url, GrantedOnBridge, "…")
//
// A row gives the plug-in, the command, its handler, who reaches it and a
// one-line help text. The key "plugin:opener|open_url", the grant table
// (app::grant_table), the dispatch of an admitted call and the plug-in
// objects of the page's bridge global all come from the one list of rows
// (plugin_commands.cpp), so none of them can name a command the others lack.
//
// A handler takes, in this order, the plug-ins (`Plugins&`, when it needs
// them) and at most one described argument record, which the row reads from
// the page's arguments first, with the command's name in its rejection
// texts. A handler that must look at something before the arguments (the
// raw bytes of a body, a hook the shell may lack) takes the command name and
// the body as they came instead.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/plugins.hpp"
#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command.hpp"
#include "shell/grants.hpp"

namespace app {

// Who reaches a plug-in command.
enum class Reach {
    Granted,          // the main window's own pages may call it by its key
    GrantedOnBridge,  // the same, and it is a method of its plug-in's object on the bridge global
    RefusedOnBridge,  // a method on the bridge global whose every call the grant check refuses
};

using PluginHandler = dispatch::Reply (*)(Plugins&, std::string_view command, const dispatch::CallBody&);

struct PluginCommand {
    std::string_view key;  // "plugin:" + plugin + "|" + command
    std::string_view plugin;
    std::string_view command;
    // The method on the plug-in's object of the bridge global: the command
    // in camelCase, as the page's argument keys are ("reveal_item_in_dir"
    // gives "revealItemInDir").
    std::string_view method;
    // Nothing for a command that is not built: an admitted call gets the
    // not-found text.
    PluginHandler handler;
    Reach reach;
    std::string_view help;

    constexpr bool granted() const { return reach != Reach::RefusedOnBridge; }
    constexpr bool on_bridge() const { return reach != Reach::Granted; }
};

// Every row, in the order of the list; fixed for the whole run.
std::span<const PluginCommand> plugin_commands();

// The row of one command, or nullptr.
const PluginCommand* find_plugin_command(std::string_view plugin, std::string_view command);

// The plug-in objects of the bridge global, in the order of the rows:
// {plugin: {method: command, …}, …}.
base::Json bridge_plugin_objects();

// The grant table this program is built with, fixed for the whole run: the
// shell's built-in grants around the granted rows.
const shell::GrantTable& grant_table();

namespace plugin_detail {

void plugin_name_breaks_the_rule();  // never defined: a call stops the compile

// Plug-in and command names are lower snake case, as the keys the page sends.
consteval std::string_view checked_name(std::string_view name) {
    bool ok = !name.empty() && name.front() != '_' && name.back() != '_';
    for (char c : name) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    if (!ok) plugin_name_breaks_the_rule();
    return name;
}

template <auto Fn, class F = decltype(Fn)>
struct Adapt;

template <auto Fn>
struct Adapt<Fn, dispatch::Reply (*)(Plugins&, std::string_view, const dispatch::CallBody&)> {
    static constexpr PluginHandler run = Fn;
};

template <auto Fn>
struct Adapt<Fn, dispatch::Reply (*)()> {
    static dispatch::Reply run(Plugins&, std::string_view, const dispatch::CallBody&) { return Fn(); }
};

template <auto Fn>
struct Adapt<Fn, dispatch::Reply (*)(Plugins&)> {
    static dispatch::Reply run(Plugins& plugins, std::string_view, const dispatch::CallBody&) { return Fn(plugins); }
};

template <class Args>
std::expected<Args, std::string> page_args(const dispatch::CallBody& body, std::string_view command) {
    static_assert(base::Described<Args>, "the page arguments come as one described record");
    static_assert(base::keys_are_unique<Args>(), "each page key once");
    return dispatch::read_args<Args>(body, command);
}

// The record is handed over as the handler takes it: by reference, or by
// value (moved: an image's pixels are not copied).
template <auto Fn, class A>
struct Adapt<Fn, dispatch::Reply (*)(A)> {
    static dispatch::Reply run(Plugins&, std::string_view command, const dispatch::CallBody& body) {
        auto args = page_args<std::remove_cvref_t<A>>(body, command);
        if (!args) return std::unexpected(std::move(args.error()));
        return Fn(std::move(*args));
    }
};

template <auto Fn, class A>
struct Adapt<Fn, dispatch::Reply (*)(Plugins&, A)> {
    static dispatch::Reply run(Plugins& plugins, std::string_view command, const dispatch::CallBody& body) {
        auto args = page_args<std::remove_cvref_t<A>>(body, command);
        if (!args) return std::unexpected(std::move(args.error()));
        return Fn(plugins, std::move(*args));
    }
};

}  // namespace plugin_detail

}  // namespace app

// A row for the command `command` of the plug-in `plugin`, answered by
// `handler`.
#define PLUGIN_COMMAND(plugin, command, handler, reach, help)                                                      \
    ::app::PluginCommand {                                                                                         \
        "plugin:" #plugin "|" #command, ::app::plugin_detail::checked_name(#plugin),                               \
            ::app::plugin_detail::checked_name(#command), ::base::kCamelKey<::base::CamelKey(#command)>.view(),    \
            ::app::plugin_detail::Adapt<&handler>::run, ::app::Reach::reach, help                                  \
    }

// A row for a command that is named (granted, or on the bridge global) but
// not built.
#define PLUGIN_COMMAND_NOT_BUILT(plugin, command, reach, help)                                                     \
    ::app::PluginCommand {                                                                                         \
        "plugin:" #plugin "|" #command, ::app::plugin_detail::checked_name(#plugin),                               \
            ::app::plugin_detail::checked_name(#command), ::base::kCamelKey<::base::CamelKey(#command)>.view(),    \
            nullptr, ::app::Reach::reach, help                                                                     \
    }
