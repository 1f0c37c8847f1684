// The four sample-data commands: status, install from the shipped file or
// from the bytes of a file the user picked, and removal.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "store/app_state.hpp"

namespace sample {

// "resources/sample.db" in the program's resource folder
// (TORVANEL_RESOURCE_DIR, else the executable's folder).
std::expected<std::string, std::string> shipped_sample_path();

std::expected<base::Json, std::string> sample_data_status(const store::AppState& state);
std::expected<base::Json, std::string> sample_data_install(const store::AppState& state);

struct SampleBytesArgs {
    base::Bytes bytes;
    DESCRIBE_ARGS(SampleBytesArgs, bytes);
};
std::expected<base::Json, std::string> sample_data_install_bytes(const store::AppState& state, SampleBytesArgs args);

std::expected<base::Json, std::string> sample_data_remove(const store::AppState& state);

}  // namespace sample
