// One row of the command table, built from the handler itself:
//
//     COMMAND(shell::setup_set, Sync)
//     COMMAND(sales::stripe_verify, Service)
//
// The command's name is the handler's own name (without its namespace), and
// its page keys are the fields of the handler's argument record, so neither
// can drift from the handler. A handler's parameters are context values
// (`const AppState&`, `AppHandle&`) and, last, at most one argument record.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "dispatch/args.hpp"
#include "dispatch/context.hpp"

namespace dispatch {

// Sync: run one at a time, in arrival order, on the command thread; local
// work only. Service: calls an outside service (it may wait on the network
// for long); each call runs as a task of its own on the service workers,
// beside any other.
enum class Kind { Sync, Service };

// A call's outcome: the compact JSON text of the result, or the error text.
using Reply = std::expected<std::string, std::string>;

struct Command {
    std::string_view name;
    Kind kind;
    Reply (*run)(const Command&, const Context&, const CallBody&);
};

namespace detail {

void command_name_breaks_the_rule();  // never defined: a call stops the compile

// The text after the last "::"; a command name is lower snake case of 8 to
// 31 characters.
consteval std::string_view command_name(std::string_view qualified) {
    auto at = qualified.rfind("::");
    std::string_view name = at == std::string_view::npos ? qualified : qualified.substr(at + 2);
    bool ok = name.size() >= 8 && name.size() <= 31;
    for (char c : name) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    if (!ok) command_name_breaks_the_rule();
    return name;
}

// Page keys are camelCase: a lower-case letter first, no underscore.
template <base::Described Args>
consteval bool keys_are_camel_case() {
    bool ok = true;
    base::for_each_field<Args>([&](const auto& f) {
        ok = ok && !f.key.empty() && f.key[0] >= 'a' && f.key[0] <= 'z' && f.key.find('_') == std::string_view::npos;
    });
    return ok;
}

template <class T>
struct Signature;
template <class R, class... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
};

template <class A>
constexpr bool is_context_v = std::is_same_v<A, const AppState&> || std::is_same_v<A, AppHandle&>;

// The handler's argument record, or void when it takes none.
template <class Tuple>
struct PageArgs {
    using type = void;
};
template <class... A>
    requires(sizeof...(A) > 0)
struct PageArgs<std::tuple<A...>> {
    using Last = std::decay_t<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>>;
    static constexpr bool last_is_page = !is_context_v<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>>;
    using type = std::conditional_t<last_is_page, Last, void>;
};

template <class Tuple>
constexpr std::size_t page_count = 0;
template <class... A>
constexpr std::size_t page_count<std::tuple<A...>> = (std::size_t{0} + ... + (is_context_v<A> ? 0 : 1));

template <class R>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

template <class V>
std::string result_text(const V& value) {
    using base::to_json;
    if constexpr (std::is_same_v<V, base::Json>)
        return base::write_json(value);
    else
        return base::write_json(to_json(value));
}

template <class R>
Reply to_reply(R&& result) {
    using D = std::decay_t<R>;
    if constexpr (IsExpected<D>::value) {
        if (!result) return std::unexpected(std::move(result.error()));
        if constexpr (std::is_void_v<typename D::value_type>)
            return std::string("null");
        else
            return result_text(*result);
    } else {
        return result_text(result);
    }
}

template <class A, class P>
decltype(auto) argument(const Context& ctx, P& page) {
    if constexpr (std::is_same_v<A, const AppState&>)
        return *ctx.state;
    else if constexpr (std::is_same_v<A, AppHandle&>)
        return *ctx.app;
    else
        return std::move(page);
}

template <auto Fn, class... A>
Reply call(const Context& ctx, [[maybe_unused]] const Command& cmd, [[maybe_unused]] const CallBody& body,
           std::tuple<A...>*) {
    using Page = typename PageArgs<std::tuple<A...>>::type;
    using Result = typename Signature<decltype(Fn)>::Result;
    if constexpr (std::is_void_v<Page>) {
        int none = 0;
        if constexpr (std::is_void_v<Result>) {
            Fn(argument<A>(ctx, none)...);
            return std::string("null");
        } else {
            return to_reply(Fn(argument<A>(ctx, none)...));
        }
    } else {
        auto page = read_args<Page>(body, cmd.name);
        if (!page) return std::unexpected(std::move(page.error()));
        if constexpr (std::is_void_v<Result>) {
            Fn(argument<A>(ctx, *page)...);
            return std::string("null");
        } else {
            return to_reply(Fn(argument<A>(ctx, *page)...));
        }
    }
}

template <auto Fn>
Reply run(const Command& cmd, const Context& ctx, const CallBody& body) {
    using Args = typename Signature<decltype(Fn)>::Args;
    return call<Fn>(ctx, cmd, body, static_cast<Args*>(nullptr));
}

}  // namespace detail

template <auto Fn>
Command command(std::string_view name, Kind kind) {
    using Args = typename detail::Signature<decltype(Fn)>::Args;
    using Page = typename detail::PageArgs<Args>::type;
    static_assert(detail::page_count<Args> == (std::is_void_v<Page> ? 0 : 1),
                  "a handler takes context values and, last, at most one argument record");
    if constexpr (!std::is_void_v<Page>) {
        static_assert(base::Described<Page>, "the page arguments come as one described record");
        static_assert(base::keys_are_unique<Page>(), "each page key once");
        static_assert(detail::keys_are_camel_case<Page>(), "page keys are camelCase");
    }
    return {name, kind, &detail::run<Fn>};
}

}  // namespace dispatch

// A table row for `handler`, named after it.
#define COMMAND(handler, kind) \
    ::dispatch::command<&handler>(::dispatch::detail::command_name(#handler), ::dispatch::Kind::kind)
