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

    DESCRIBE_RECORD(AidokuFolder, path, engine, label);
};
// Found by argument lookup, so that lists of folders are written too.
inline base::Json to_json(const AidokuFolder& folder) { return base::fields_to_json(folder); }

}  // namespace knowledge
