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

    DESCRIBE_RECORD(ManabiLink, head, name, decided);
};

}  // namespace shell
