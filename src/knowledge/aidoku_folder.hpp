// One history folder of an AI tool, as the page names it.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "base/record_fields.hpp"

namespace knowledge {

struct AidokuFolder {
    std::string path;
    std::string engine;
    std::string label;
    friend bool operator==(const AidokuFolder&, const AidokuFolder&) = default;

    static constexpr std::string_view record_name = "AidokuFolder";
    static constexpr auto fields() {
        return std::tuple{RECORD_FIELD(AidokuFolder, path), RECORD_FIELD(AidokuFolder, engine),
                          RECORD_FIELD(AidokuFolder, label)};
    }
};
// Found by argument lookup, so that lists of folders are written too.
inline base::Json to_json(const AidokuFolder& folder) { return base::fields_to_json(folder); }

}  // namespace knowledge
