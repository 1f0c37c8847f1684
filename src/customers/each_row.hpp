// Runs a statement to its end, handing each row to `fn`; a failed step ends
// it with the engine's text. Rows `fn` cannot use are its own to skip.
#pragma once

#include <expected>
#include <string>

#include "store/rows.hpp"

namespace customers {

template <class Fn>
std::expected<void, std::string> each_row(store::Stmt& stmt, Fn&& fn) {
    for (;;) {
        auto more = stmt.next_row();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        fn(store::Row{stmt.get()});
    }
}

}  // namespace customers
