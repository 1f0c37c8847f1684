// One learning link as the page receives it.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "base/record_fields.hpp"

namespace shell {

struct ManabiLink {
    std::string head;
    std::string name;
    bool decided = false;
    friend bool operator==(const ManabiLink&, const ManabiLink&) = default;

    static constexpr std::string_view record_name = "ManabiLink";
    static constexpr auto fields() {
        return std::tuple{RECORD_FIELD(ManabiLink, head), RECORD_FIELD(ManabiLink, name),
                          RECORD_FIELD(ManabiLink, decided)};
    }
};

}  // namespace shell
