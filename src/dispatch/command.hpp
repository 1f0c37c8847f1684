// One entry of the command table, and `command<Fn>(...)`, which builds an
// entry from a handler's own signature: each parameter is either a context
// value (`const AppState&`, `AppHandle&`) or a page argument whose type picks
// its reader; the keys are given in the same order as the page arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "dispatch/args.hpp"
#include "dispatch/context.hpp"
#include "base/json.hpp"

namespace dispatch {

enum class Kind { Sync, Async };

struct Param {
    std::string_view key;
    ArgType type;
    bool optional;
};

// A call's outcome: the compact JSON text of the result, or the error text.
using Reply = std::expected<std::string, std::string>;

struct Command {
    std::string_view name;
    Kind kind;
    std::vector<Param> params;  // page arguments, in reading order
    Reply (*run)(const Command&, const Context&, const CallBody&);
};

namespace detail {

template <class T>
struct Signature;
template <class R, class... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
};

template <class A>
constexpr bool is_context_v = std::is_same_v<A, const AppState&> || std::is_same_v<A, AppHandle&>;

template <class Tuple>
struct PageCount;
template <class... A>
struct PageCount<std::tuple<A...>> {
    static constexpr std::size_t value = (std::size_t{0} + ... + (is_context_v<A> ? 0 : 1));
};

// Storage for one parameter while the arguments are read.
template <class A>
using Slot = std::conditional_t<is_context_v<A>, std::remove_reference_t<A>*, std::optional<std::decay_t<A>>>;

template <class A>
bool fill(Slot<A>& slot, const Command& cmd, const Context& ctx, const CallBody& body, std::size_t& key_index,
          std::string& error) {
    if constexpr (std::is_same_v<A, const AppState&>) {
        slot = ctx.state;
        return true;
    } else if constexpr (std::is_same_v<A, AppHandle&>) {
        slot = ctx.app;
        return true;
    } else {
        auto value = read_arg<std::decay_t<A>>(body, cmd.name, cmd.params[key_index++].key);
        if (!value) {
            error = std::move(value.error());
            return false;
        }
        slot.emplace(std::move(*value));
        return true;
    }
}

template <class A>
decltype(auto) take(Slot<A>& slot) {
    if constexpr (is_context_v<A>)
        return *slot;
    else
        return std::move(*slot);
}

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

template <auto Fn, class... A, std::size_t... I>
Reply call(const Command& cmd, const Context& ctx, const CallBody& body, std::tuple<A...>*,
           std::index_sequence<I...>) {
    std::tuple<Slot<A>...> slots;
    std::string error;
    [[maybe_unused]] std::size_t key_index = 0;
    // && folds left to right and stops at the first argument that fails.
    bool ok = (fill<A>(std::get<I>(slots), cmd, ctx, body, key_index, error) && ...);
    if (!ok) return std::unexpected(std::move(error));
    if constexpr (std::is_void_v<typename Signature<decltype(Fn)>::Result>) {
        Fn(take<A>(std::get<I>(slots))...);
        return std::string("null");
    } else {
        return to_reply(Fn(take<A>(std::get<I>(slots))...));
    }
}

template <auto Fn>
Reply run(const Command& cmd, const Context& ctx, const CallBody& body) {
    using Args = typename Signature<decltype(Fn)>::Args;
    return call<Fn>(cmd, ctx, body, static_cast<Args*>(nullptr),
                    std::make_index_sequence<std::tuple_size_v<Args>>{});
}

template <class Tuple>
struct PageParams;
template <class... A>
struct PageParams<std::tuple<A...>> {
    static std::vector<Param> with(const std::string_view* keys) {
        std::vector<Param> out;
        std::size_t i = 0;
        (
            [&] {
                if constexpr (!is_context_v<A>)
                    out.push_back({keys[i++], ArgTraits<std::decay_t<A>>::type, ArgTraits<std::decay_t<A>>::optional});
            }(),
            ...);
        return out;
    }
};

}  // namespace detail

// An entry for a handler whose page arguments carry these keys, in order.
template <auto Fn, std::size_t N>
Command command(std::string_view name, Kind kind, const std::string_view (&keys)[N]) {
    using Args = typename detail::Signature<decltype(Fn)>::Args;
    static_assert(detail::PageCount<Args>::value == N, "one key per page argument");
    return {name, kind, detail::PageParams<Args>::with(keys), &detail::run<Fn>};
}

// An entry for a handler without page arguments.
template <auto Fn>
Command command(std::string_view name, Kind kind) {
    using Args = typename detail::Signature<decltype(Fn)>::Args;
    static_assert(detail::PageCount<Args>::value == 0, "this handler takes page arguments: give their keys");
    return {name, kind, {}, &detail::run<Fn>};
}

}  // namespace dispatch
